// Run-key drawing from getrandom(2); see run_key.h.
#include "framework/bridge/run_key.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace fw {

Result<std::string> draw_run_key() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{std::string("cannot draw the command key: ") + std::strerror(errno)};
    }
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 15]);
  }
  return key;
}

bool run_keys_equal(const std::string& expected, const std::string& presented) {
  if (expected.size() != presented.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    diff |= static_cast<unsigned char>(expected[i] ^ presented[i]);
  }
  return diff == 0;
}

}  // namespace fw
