// The glob dialect of the grants, and that escaping makes any text literal.
#include "path_glob.h"

#include <gtest/gtest.h>

namespace {

TEST(PathGlob, MatchesNamesAndPaths) {
  struct Case {
    const char* pattern;
    const char* text;
    bool path;  // false: one name (a window label)
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", false, true},
      {"main", "main2", false, false},
      {"main", "Main", false, false},
      {"main", "", false, false},
      {"ma*", "main", false, true},
      {"m?in", "main", false, true},
      {"m?in", "mưin", false, true},
      {"[a-c]x", "bx", false, true},
      {"[!a-c]x", "bx", false, false},
      {"a[", "a[", false, true},
      {"/d", "/d", true, true},
      {"/d/**", "/d", true, true},
      {"/d/**", "/d/a/b/c", true, true},
      {"/d", "/d/a", true, false},
      {"/d/*", "/d/a/b", true, false},
      {"/d/**/x.json", "/d/x.json", true, true},
      {"/d/**/x.json", "/d/a/b/x.json", true, true},
      {"/d/**", "/dd/a", true, false},
      {"/d/**", "d/a", true, false},
      {"/d/", "/d", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
    bool got = c.path ? fw::glob_matches_path(c.pattern, c.text)
                      : fw::glob_matches_name(c.pattern, c.text);
    EXPECT_EQ(got, c.matches);
  }
}

TEST(PathGlob, AnEscapedTextMatchesOnlyItself) {
  const char* texts[] = {"a[bc]", "*", "?", "[!x]", "]", "[", "x*y?z[0-9]", "plain"};
  const char* others[] = {"ab", "x", "a", "y", "", "b", "xAyBz5", "plain2"};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(texts[i]);
    std::string escaped = fw::escape_glob(texts[i]);
    EXPECT_TRUE(fw::glob_matches_name(escaped, texts[i]));
    EXPECT_FALSE(fw::glob_matches_name(escaped, others[i]));
  }
}

}  // namespace
