// Writes the standard template and the placeholder values the benchmark
// fills it with, for the docxtemplater side of the comparison.
//   dump_values OUT_DIR
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fill/case_values.h"
#include "store/standard_catalogue.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(DOCSVC_BENCH_FIXTURES "/full_case.json");
  std::ostringstream ss;
  ss << in.rdbuf();
  nlohmann::json values = nlohmann::json::object();
  for (const auto& [placeholder, value] : docsvc::case_values(nlohmann::json::parse(ss.str())).values)
    values[placeholder] = value;
  std::string dir = argv[1];
  std::ofstream(dir + "/values.json") << values.dump();
  std::ofstream(dir + "/template.docx", std::ios::binary) << docsvc::find_standard_template(DOCSVC_BENCH_TEMPLATE)->docx;
  return 0;
}
