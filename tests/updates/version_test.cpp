// Semantic-version precedence as the update check uses it.
#include <gtest/gtest.h>

#include "framework/services/updater/update_version.h"

namespace {

fw::SemanticVersion v(const char* text) {
  fw::Result<fw::SemanticVersion> parsed = fw::parse_semantic_version(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : fw::SemanticVersion{};
}

struct Order {
  const char* lower;
  const char* higher;
};

// Each row: lower < higher, and so higher > lower.
TEST(UpdateVersion, PrecedenceOrder) {
  const Order rows[] = {
      {"0.1.2", "0.1.3-alpha"},          // a pre-release of the next patch is newer
      {"0.1.2-alpha", "0.1.2"},          // a pre-release of the running version is older
      {"0.1.2", "0.2.0"},
      {"0.9.9", "1.0.0"},
      {"1.2.3", "1.10.0"},               // numbers, not text
      {"1.0.0-alpha", "1.0.0-alpha.1"},  // more identifiers win when the rest is equal
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},  // numeric below alphanumeric
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},      // numeric identifiers as numbers
      {"1.0.0-beta.11", "1.0.0-rc.1"},
      {"1.0.0-rc.1", "1.0.0"},
      {"1.0.0-Z", "1.0.0-a"},                 // ASCII order: upper case first
      {"1.0.0-9", "1.0.0-10"},
      {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000"},  // beyond 64 bits
      {"1.0.0-a-b", "1.0.0-a-c"},
      {"18446744073709551614.0.0", "18446744073709551615.0.0"},
  };
  for (const Order& row : rows) {
    EXPECT_LT(fw::compare_precedence(v(row.lower), v(row.higher)), 0) << row.lower << " < " << row.higher;
    EXPECT_GT(fw::compare_precedence(v(row.higher), v(row.lower)), 0) << row.higher << " > " << row.lower;
  }
}

TEST(UpdateVersion, EqualPrecedence) {
  const Order rows[] = {
      {"0.1.2", "0.1.2"},
      {"0.1.2", "0.1.2+build.7"},  // build metadata is ignored
      {"1.0.0-rc.1+a", "1.0.0-rc.1+b"},
  };
  for (const Order& row : rows) {
    EXPECT_EQ(fw::compare_precedence(v(row.lower), v(row.higher)), 0) << row.lower << " = " << row.higher;
  }
}

TEST(UpdateVersion, FormatsBackToText) {
  for (const char* text : {"0.1.2", "1.0.0-rc.1", "2.3.4-beta+exp.sha.5114f85", "10.20.30+7"}) {
    EXPECT_EQ(fw::format_semantic_version(v(text)), text);
  }
}

}  // namespace
