// minisign signing for the tests; see minisign_fixture.h.
#include <ctime>
#include "minisign_fixture.h"

#include <sodium.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace updates_test {

SigningKey make_signing_key() {
  // sodium_init returns 0 on the first call and 1 when already done, so only a negative result is
  // a failure; it must run before the random functions below.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  SigningKey key;
  // An Ed25519 key pair; the 8-byte key ID is drawn separately at random and is not derived from
  // the key.
  crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
  randombytes_buf(key.key_id.data(), key.key_id.size());
  return key;
}

std::string base64(std::string_view bytes) {
  // The length includes room for the NUL that sodium_bin2base64 writes; for 3 input bytes that is
  // 4 characters plus 1, then trimmed back to 4.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string public_key_file(const SigningKey& key) {
  // The payload is the "Ed" tag, the 8-byte key ID and the 32-byte public key, 42 bytes before
  // base64.
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key.key_id.data()), key.key_id.size());
  raw.append(reinterpret_cast<const char*>(key.public_key.data()), key.public_key.size());
  // minisign prints the key ID as a little-endian number.
  char id[17];
  // Bytes 7 down to 0 become two hex digits each; each snprintf writes a NUL that the next one
  // overwrites, and the last lands in id[16], which the 16-character string below leaves out.
  for (int i = 0; i < 8; ++i) std::snprintf(id + 2 * i, 3, "%02X", key.key_id[7 - i]);
  return "untrusted comment: minisign public key " + std::string(id, 16) + "\n" + base64(raw) + "\n";
}

std::string signed_now_comment() {
  // Uses the current time, so a signature made during the test is later than any build made before
  // it.
  return "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:selvaro-update.run";
}

std::string signature_file(const SigningKey& key, std::string_view data, const SignOptions& options) {
  std::array<unsigned char, 64> signature{};
  // The prehashed form signs the 64-byte BLAKE2b hash of the data and is tagged "ED"; the plain
  // form signs the data itself and is tagged "Ed", the same tag the public key carries.
  if (options.prehashed) {
    std::array<unsigned char, 64> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), key.secret_key.data());
  } else {
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                         data.size(), key.secret_key.data());
  }
  // The global signature covers the 64-byte signature followed by the trusted comment, so changing
  // the comment invalidates the file even though the data signature still matches.
  std::vector<unsigned char> global_message(signature.begin(), signature.end());
  global_message.insert(global_message.end(), options.trusted_comment.begin(), options.trusted_comment.end());
  std::array<unsigned char, 64> global{};
  crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(),
                       key.secret_key.data());

  std::string line = options.prehashed ? "ED" : "Ed";
  line.append(reinterpret_cast<const char*>(key.key_id.data()), key.key_id.size());
  line.append(reinterpret_cast<const char*>(signature.data()), signature.size());
  // Four lines: an untrusted comment, base64 of the tag, key ID and signature (74 bytes), the
  // trusted comment, and base64 of the 64-byte global signature.
  return "untrusted comment: signature from minisign secret key\n" + base64(line) + "\ntrusted comment: " +
         options.trusted_comment + "\n" + base64(std::string(reinterpret_cast<const char*>(global.data()), 64)) +
         "\n";
}

}  // namespace updates_test
