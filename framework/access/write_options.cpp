// Parsing of the write options header.
#include "write_options.h"

#include <nlohmann/json.hpp>

namespace fw {
namespace {

// Every reason gets the prefix "invalid write options: ".
std::optional<WriteOptions> fail(std::string* error, std::string text) {
  if (error) *error = "invalid write options: " + text;
  return std::nullopt;
}

}  // namespace

std::optional<WriteOptions> parse_write_options(std::string_view options_json,
                                                std::string* error) {
  WriteOptions options;
  // A blank header keeps the defaults.
  if (options_json.find_first_not_of(" \t\r\n") == std::string_view::npos) return options;

  // Parsing without exceptions marks bad JSON as discarded instead of throwing.
  nlohmann::json json = nlohmann::json::parse(options_json, nullptr, false);
  if (json.is_discarded()) return fail(error, "not JSON");
  // A literal null is treated like an absent header.
  if (json.is_null()) return options;
  if (!json.is_object()) return fail(error, "expected an object");

  // Pairs each JSON name with a pointer to its member so one loop reads all three booleans; a null
  // member keeps the default.
  struct Flag {
    const char* name;
    bool WriteOptions::*member;
  };
  for (const Flag& flag : {Flag{"append", &WriteOptions::append},
                           Flag{"create", &WriteOptions::create},
                           Flag{"createNew", &WriteOptions::create_new}}) {
    auto it = json.find(flag.name);
    if (it == json.end() || it->is_null()) continue;
    if (!it->is_boolean()) return fail(error, std::string(flag.name) + " must be true or false");
    options.*flag.member = it->get<bool>();
  }
  if (auto it = json.find("mode"); it != json.end() && !it->is_null()) {
    // Only a non-negative integer up to 4095 (0o7777) passes; 0o644 sent as 420 is kept, while
    // 4096, -1 or 4.5 is refused.
    if (!it->is_number_unsigned() || it->get<unsigned long long>() > 07777) {
      return fail(error, "mode must be a permission number from 0 to 0o7777");
    }
    options.mode = it->get<unsigned>();
  }
  if (auto it = json.find("baseDir"); it != json.end() && !it->is_null()) {
    // Any non-null baseDir is refused, even an empty string.
    return fail(error, "baseDir is not supported; send an absolute path");
  }
  return options;
}

}  // namespace fw
