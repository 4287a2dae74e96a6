// The standard templates that ship inside the program.
//
// Their sources are the readable files of docsvc/standard/; the build turns
// each into a .docx and compiles the bytes into the program, so the
// standard set cannot be lost or overwritten at run time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace docsvc {

struct StandardTemplate {
  std::string key;
  std::string ten;
  std::string mo_ta;
  int buoc;
  std::vector<std::string> loai;
  std::string num;
  std::string_view docx;  // the built file, compiled in
};

// In catalogue order: by step, then number.
const std::vector<StandardTemplate>& standard_templates();
const StandardTemplate* find_standard_template(std::string_view key);

}  // namespace docsvc
