// minisign verification with libsodium; see update_signature.h.
#include "framework/services/updater/update_signature.h"

#include <sodium.h>

#include <vector>

namespace fw {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim(std::string_view text) {
  const std::string_view blanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Lines without their "\n" (and a "\r" before it); a final newline ends the
// last line rather than starting an empty one.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

template <std::size_t N>
void copy_bytes(const std::string& from, std::size_t at, std::array<std::uint8_t, N>* to) {
  for (std::size_t i = 0; i < N; ++i) (*to)[i] = static_cast<std::uint8_t>(from[at + i]);
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return Error{"the cryptography library could not start"};
  text = trim(text);
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return Error{"invalid base64 text"};
  }
  out.resize(length);
  return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
  const std::vector<std::string_view> lines = split_lines(file_text);
  if (lines.size() != 2 || !starts_with(lines[0], kUntrusted)) {
    return Error{"the update public key is not a minisign public key file"};
  }
  Result<std::string> raw = decode_base64(lines[1]);
  if (!raw) return Error{"the update public key is not valid base64"};
  if (raw->size() != 42) return Error{"the update public key has the wrong length"};
  if (raw->compare(0, 2, "Ed") != 0) return Error{"the update public key is not an Ed25519 key"};
  MinisignPublicKey key;
  copy_bytes(*raw, 2, &key.key_id);
  copy_bytes(*raw, 10, &key.key);
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
  const std::vector<std::string_view> lines = split_lines(file_text);
  if (lines.size() != 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted)) {
    return Error{"the update signature is not a minisign signature file"};
  }
  Result<std::string> raw = decode_base64(lines[1]);
  if (!raw || raw->size() != 74) return Error{"the update signature line is malformed"};
  MinisignSignature signature;
  if (raw->compare(0, 2, "ED") == 0) {
    signature.prehashed = true;
  } else if (raw->compare(0, 2, "Ed") != 0) {
    return Error{"the update signature uses an unknown algorithm"};
  }
  copy_bytes(*raw, 2, &signature.key_id);
  copy_bytes(*raw, 10, &signature.signature);
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  Result<std::string> global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return Error{"the update signature's global signature is malformed"};
  copy_bytes(*global, 0, &signature.global_signature);
  return signature;
}

Status verify_minisign(std::span<const std::uint8_t> data, const MinisignPublicKey& key,
                       const MinisignSignature& signature) {
  if (!sodium_ready()) return Error{"the cryptography library could not start"};
  if (signature.key_id != key.key_id) {
    return Error{"the update was signed with another key than the configured public key"};
  }
  int verified;
  if (signature.prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (verified != 0) return Error{"the update package's signature is not valid"};

  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                  global_message.size(), key.key.data()) != 0) {
    return Error{"the update signature's trusted comment is not valid"};
  }
  return ok_status();
}

Status verify_update_package(std::span<const std::uint8_t> data, std::string_view public_key_base64,
                             std::string_view signature_base64) {
  Result<std::string> key_file = decode_base64(public_key_base64);
  if (!key_file) return Error{"the configured update public key is not valid base64"};
  Result<MinisignPublicKey> key = parse_minisign_public_key(*key_file);
  if (!key) return Error{key.error()};
  Result<std::string> signature_file = decode_base64(signature_base64);
  if (!signature_file) return Error{"the update signature is not valid base64"};
  Result<MinisignSignature> signature = parse_minisign_signature(*signature_file);
  if (!signature) return Error{signature.error()};
  return verify_minisign(data, *key, *signature);
}

}  // namespace fw
