// The executable's entry point.
#include "src/process_entry.h"

int main() { return selvaro::process_entry(); }
