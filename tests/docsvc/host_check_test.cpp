// The Host header's name and port against the names the service answers to.
#include "http/host_check.h"

#include <gtest/gtest.h>

namespace {

using Verdict = docsvc::HostCheck::Verdict;

TEST(HostCheck, OnlyTheListeningAddressAndPortOrAGivenNameAreServed) {
  const docsvc::HostCheck loopback("127.0.0.1", {"docs.example.vn", "proxy.example.vn:8443"});
  const docsvc::HostCheck any_address("0.0.0.0", {"docs.example.vn"});
  const docsvc::HostCheck ipv6("::1", {});
  struct Case {
    const docsvc::HostCheck& check;
    const char* host;
    Verdict verdict;
  } cases[] = {
      {loopback, "127.0.0.1:47821", Verdict::served},
      {loopback, "127.0.0.1", Verdict::served},  // no port: as raw clients write it
      {loopback, "LOCALHOST:47821", Verdict::served},
      {loopback, "127.0.0.1:1", Verdict::other},
      {loopback, "localhost:80", Verdict::other},
      {loopback, "127.0.0.2:47821", Verdict::other},
      {loopback, "10.1.2.3:47821", Verdict::other},
      {loopback, "192.168.0.7:47821", Verdict::other},
      {loopback, "[::1]:47821", Verdict::other},
      {loopback, "rebind.example:47821", Verdict::other},
      {loopback, "docs.example.vn:47821", Verdict::served},
      {loopback, "docs.example.vn:8443", Verdict::other},
      {loopback, "proxy.example.vn:8443", Verdict::served},
      {loopback, "proxy.example.vn:47821", Verdict::other},
      {loopback, "127.0.0.1:47821.evil", Verdict::malformed},
      {loopback, "127.0.0.1:", Verdict::malformed},
      {loopback, "127.0.0.1:0", Verdict::malformed},
      {loopback, "127.0.0.1:65536", Verdict::malformed},
      {loopback, "127.0.0.1:+47821", Verdict::malformed},
      {loopback, "", Verdict::malformed},
      {loopback, ":47821", Verdict::malformed},
      {loopback, "user@127.0.0.1:47821", Verdict::malformed},
      {loopback, "127.0.0.1 :47821", Verdict::malformed},
      {loopback, "[::1", Verdict::malformed},
      {any_address, "192.168.0.7:47821", Verdict::served},
      {any_address, "192.168.0.7:1", Verdict::other},
      {any_address, "docs.example.vn:47821", Verdict::served},
      {any_address, "rebind.example:47821", Verdict::other},
      {ipv6, "[::1]:47821", Verdict::served},
      {ipv6, "localhost:47821", Verdict::served},
      {ipv6, "127.0.0.1:47821", Verdict::other},
  };
  for (const Case& c : cases) EXPECT_EQ(c.check.check(c.host, 47821), c.verdict) << c.host;
}

}  // namespace
