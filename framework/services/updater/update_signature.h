// Verification of update packages against minisign signatures (Ed25519).
//
// A public-key file is two lines: "untrusted comment: ..." and the base64 of
// the algorithm "Ed", the 8-byte key ID and the 32-byte key. A signature file
// is four: an untrusted comment; the base64 of the algorithm, the key ID and
// the 64-byte signature; "trusted comment: ..."; the base64 of the global
// signature over the signature and the trusted comment's text. Algorithm "ED"
// signs the BLAKE2b-512 hash of the data, legacy "Ed" the data itself.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "framework/result.h"

namespace fw {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);
Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

// The key IDs must match, the signature must verify the data and the global
// signature the trusted comment.
Status verify_minisign(std::span<const std::uint8_t> data, const MinisignPublicKey& key,
                       const MinisignSignature& signature);

// The updater's check: both texts are base64 of the whole files, as the
// settings and the feed carry them.
Status verify_update_package(std::span<const std::uint8_t> data, std::string_view public_key_base64,
                             std::string_view signature_base64);

// Standard base64 with padding; leading and trailing blanks are dropped.
Result<std::string> decode_base64(std::string_view text);

}  // namespace fw
