// The document service's address as the build gives it: which addresses the
// shell may start the local service on, and which it only uses.
#include <gtest/gtest.h>

#include "src/docsvc/address.h"

namespace {

struct AddressCase {
  const char* base;
  bool parses;
  const char* listen;  // selvaro-docsvc --listen, when it parses
  bool loopback;
};

const AddressCase kCases[] = {
    {"http://127.0.0.1:47821", true, "127.0.0.1:47821", true},
    {"http://127.0.0.1:47821/", true, "127.0.0.1:47821", true},
    {"http://127.10.20.30:5000", true, "127.10.20.30:5000", true},
    {"http://localhost:8080", true, "localhost:8080", true},
    {"http://[::1]:47821", true, "[::1]:47821", true},
    {"http://127.0.0.1", true, "127.0.0.1:80", true},
    // A division's server: used, never started.
    {"http://10.0.0.5:47821", true, "10.0.0.5:47821", false},
    {"https://docs.cuc-thue.example.vn", true, "docs.cuc-thue.example.vn:443", false},
    {"http://127.0.0.1.example.vn:47821", true, "127.0.0.1.example.vn:47821", false},
    {"http://127.0.0.256:47821", true, "127.0.0.256:47821", false},
    {"http://127.0.0:47821", true, "127.0.0:47821", false},
    // Not an address the page can call as a base.
    {"127.0.0.1:47821", false, "", false},
    {"ftp://127.0.0.1:21", false, "", false},
    {"http://127.0.0.1:47821/api", false, "", false},
    {"http://127.0.0.1:0", false, "", false},
    {"http://127.0.0.1:65536", false, "", false},
    {"http://127.0.0.1:", false, "", false},
    {"http://user@127.0.0.1:47821", false, "", false},
    {"http://", false, "", false},
    {"http://::1:47821", false, "", false},
};

TEST(DocsvcAddress, ParsesTheBaseAndKnowsALoopbackAddress) {
  for (const AddressCase& c : kCases) {
    SCOPED_TRACE(c.base);
    const std::optional<selvaro::DocsvcAddress> address = selvaro::parse_docsvc_address(c.base);
    ASSERT_EQ(address.has_value(), c.parses);
    if (!address) continue;
    EXPECT_EQ(address->listen_text(), c.listen);
    EXPECT_EQ(address->loopback(), c.loopback);
  }
}

}  // namespace
