// The embedding tool refuses a frontend whose app.js lacks the one settings
// line it rewrites, so a build never ships the wrong document-service address.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Writes app_js and a minimal index.html into a temporary dist folder named by the pid. It runs
// the tool named by EMBED_TOOL with stderr discarded, then removes the folder. It returns the
// tool's exit status, or -1 if the tool did not exit normally.
int run_tool_on(const std::string& app_js) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("selvaro-embed-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "dist");
  std::ofstream(dir / "dist/app.js") << app_js;
  std::ofstream(dir / "dist/index.html") << "<!DOCTYPE html>";
  const std::string command = std::string(EMBED_TOOL) + " --output " + (dir / "out.cpp").string() +
                              " --function t --dir " + (dir / "dist").string() +
                              " --api-base http://127.0.0.1:1 2>/dev/null";
  const int status = std::system(command.c_str());
  std::filesystem::remove_all(dir);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Going by these cases, only one line at column zero of the form const API_BASE = 'text'; is
// accepted. Indentation, double quotes, let, a trailing comment or a second such line each make
// the tool exit nonzero. An empty quoted value still passes.
TEST(EmbedTool, NeedsExactlyOneApiBaseLine) {
  const struct {
    const char* app_js;
    bool accepted;
  } cases[] = {
      {"// s\nconst API_BASE = 'http://127.0.0.1:47821';\nrun();\n", true},
      {"const API_BASE = '';\n", true},
      {"function f() {}\n", false},
      {"const API_BASE = 'a';\nconst API_BASE = 'b';\n", false},
      {"  const API_BASE = 'a';\n", false},
      {"const API_BASE = \"a\";\n", false},
      {"let API_BASE = 'a';\n", false},
      {"const API_BASE = 'a'; // note\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(run_tool_on(c.app_js) == 0, c.accepted) << c.app_js;
}

}  // namespace
