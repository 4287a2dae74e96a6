// Signing side of minisign for the tests, made with libsodium: a key pair with
// a key ID, its public-key file and the signature files of either algorithm.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace updates_test {

struct SigningKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};
};

SigningKey make_signing_key();

std::string base64(std::string_view bytes);

// "untrusted comment: minisign public key <ID>\n<base64>\n"
std::string public_key_file(const SigningKey& key);

// minisign's default trusted comment for a package signed now.
std::string signed_now_comment();

struct SignOptions {
  bool prehashed = true;
  std::string trusted_comment = signed_now_comment();
};
std::string signature_file(const SigningKey& key, std::string_view data, const SignOptions& options = {});

}  // namespace updates_test
