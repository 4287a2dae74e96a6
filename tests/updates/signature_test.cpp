// minisign verification of update packages: keys and signatures made here with
// libsodium, and one made by the minisign tool itself when it is installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/services/updater/update_signature.h"
#include "minisign_fixture.h"

namespace {

using updates_test::base64;
using updates_test::make_signing_key;
using updates_test::public_key_file;
using updates_test::signature_file;
using updates_test::SigningKey;
using updates_test::SignOptions;

// Gives a view of the string's own bytes without copying, so the view is only valid while `text`
// is alive.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Takes the plain texts of the key and signature files and base64-encodes both, because
// `verify_update_package` expects them in that form; TextsThatAreNotBase64AreRefused checks that
// plain texts are refused.
fw::Status verify(const std::string& data, const std::string& key_file, const std::string& sig_file) {
  return fw::verify_update_package(bytes_of(data), base64(key_file), base64(sig_file));
}

// Replaces line `index` (0-based) of a multi-line text.
std::string with_line(const std::string& text, std::size_t index, const std::string& line) {
  // `getline` drops each line's "\n" and the loop adds one back, so the result always ends in a
  // newline. An `index` past the last line returns the text unchanged. A CR before the newline
  // stays part of the line.
  std::istringstream in(text);
  std::string out, current;
  for (std::size_t i = 0; std::getline(in, current); ++i) out += (i == index ? line : current) + "\n";
  return out;
}

// Returns an empty string when `index` is past the last line.
std::string line_of(const std::string& text, std::size_t index) {
  std::istringstream in(text);
  std::string current;
  for (std::size_t i = 0; std::getline(in, current); ++i) {
    if (i == index) return current;
  }
  return {};
}

// A 25-byte shell header ("#!/bin/sh\n" is 10 bytes, "echo installer\n" is 15), then 1000 bytes of
// 0x01 at indexes 25 to 1024, then non-ASCII bytes. The tests below rely on index 500 falling
// inside the 0x01 run and index 0 holding '#'.
const std::string kData = std::string("#!/bin/sh\necho installer\n") + std::string(1000, '\x01') + "\xff\x00";

TEST(UpdateSignature, PublicKeyFileHasTheMinisignShape) {
  const SigningKey key = make_signing_key();
  const std::string file = public_key_file(key);
  // The tool writes "...public key <ID>" (113 bytes); other signers add a
  // colon after "key" (114 bytes). Both encode to 152 base64 characters.
  const std::string with_colon = with_line(file, 0, line_of(file, 0).insert(38, ":"));
  // The colon variant is one byte longer than the tool's 113 bytes. This confirms the insert
  // landed in the first line.
  ASSERT_EQ(file.size(), 113u);
  ASSERT_EQ(with_colon.size(), 114u);
  for (const std::string& text : {file, with_colon}) {
    // Base64 size is 4·ceil(n/3): ceil(113/3) and ceil(114/3) are both 38, and 38·4 is 152.
    EXPECT_EQ(base64(text).size(), 152u);
    fw::Result<fw::MinisignPublicKey> parsed = fw::parse_minisign_public_key(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->key_id, key.key_id);
    EXPECT_EQ(parsed->key, key.public_key);
  }
}

TEST(UpdateSignature, BothAlgorithmsVerify) {
  const SigningKey key = make_signing_key();
  // `prehashed` true signs a hash of the data and false signs the data itself. The parser must
  // report which one it found.
  for (bool prehashed : {true, false}) {
    const std::string sig = signature_file(key, kData, SignOptions{prehashed});
    EXPECT_TRUE(verify(kData, public_key_file(key), sig).ok()) << "prehashed " << prehashed;
    fw::Result<fw::MinisignSignature> parsed = fw::parse_minisign_signature(sig);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->prehashed, prehashed);
    // CR LF line ends are read the same
    std::string crlf;
    // Rewrites every "\n" as "\r\n", so each line's content stays the same but gains a trailing
    // CR.
    for (char c : sig) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(verify(kData, public_key_file(key), crlf).ok()) << "CR LF, prehashed " << prehashed;
  }
  // Zero-length data with default options still has to verify.
  EXPECT_TRUE(verify("", public_key_file(key), signature_file(key, "")).ok()) << "empty data";
}

TEST(UpdateSignature, EveryFaultIsRefused) {
  const SigningKey key = make_signing_key();
  const SigningKey other = make_signing_key();
  const std::string good_key = public_key_file(key);
  const std::string good_sig = signature_file(key, kData);
  std::string tampered = kData;
  // Flips the lowest bit of one byte in the 0x01 run, so the length is unchanged.
  tampered[500] ^= 0x01;

  // The other key under this key's ID: the signature check itself must fail.
  SigningKey impostor = other;
  // The key ID matches, so the ID comparison passes. Only the Ed25519 check can catch it, which is
  // why its row expects "signature is not valid" rather than "another key".
  impostor.key_id = key.key_id;
  // Same key, another key ID in the signature.
  SigningKey renamed = key;
  // Flipping the first ID byte makes the ID differ while the signature bytes still come from the
  // right key.
  renamed.key_id[0] ^= 0xff;
  // The legacy line swapped for the prehashed tag: the algorithm decides what is checked.
  const std::string legacy_sig = signature_file(key, kData, SignOptions{false});
  std::string relabelled_raw = *fw::decode_base64(line_of(legacy_sig, 1));
  // With byte 1 set to 'D', a legacy signature is read as prehashed, so the hash is checked
  // instead of the data and the check fails.
  relabelled_raw[1] = 'D';
  std::string bad_alg_raw = relabelled_raw;
  // With the first tag byte changed as well, the tag matches no algorithm.
  bad_alg_raw[0] = 'X';

  // `error_part` is a substring that must appear in the error message. It pins down which check
  // refused the input, not just that something failed.
  struct Row {
    const char* name;
    std::string data, key_file, sig_file;
    const char* error_part;
  };
  // For "three lines", `rfind` starts at `size()-2` to skip the final newline. On "a\nb\nc\nd\n"
  // it finds the newline after "c", so the substring keeps "a\nb\nc\n" and drops the last line.
  const Row rows[] = {
      {"one byte changed", tampered, good_key, good_sig, "signature is not valid"},
      {"one byte added", kData + "x", good_key, good_sig, "signature is not valid"},
      {"truncated", kData.substr(0, kData.size() - 1), good_key, good_sig, "signature is not valid"},
      {"signed by another key", kData, good_key, signature_file(other, kData), "another key"},
      {"another key under the same ID", kData, good_key, signature_file(impostor, kData), "signature is not valid"},
      {"same key, another ID", kData, good_key, signature_file(renamed, kData), "another key"},
      {"trusted comment altered", kData, good_key, with_line(good_sig, 2, "trusted comment: timestamp:0"),
       "trusted comment is not valid"},
      {"global signature of another signature", kData, good_key,
       with_line(good_sig, 3, line_of(signature_file(key, "other data"), 3)), "trusted comment is not valid"},
      {"legacy signature relabelled as prehashed", kData, good_key, with_line(legacy_sig, 1, base64(relabelled_raw)),
       "signature is not valid"},
      {"unknown algorithm", kData, good_key, with_line(legacy_sig, 1, base64(bad_alg_raw)), "unknown algorithm"},
      {"no trusted comment line", kData, good_key, with_line(good_sig, 2, "comment: x"), "not a minisign signature"},
      {"three lines", kData, good_key, good_sig.substr(0, good_sig.rfind('\n', good_sig.size() - 2) + 1),
       "not a minisign signature"},
      {"signature line not base64", kData, good_key, with_line(good_sig, 1, "!!!!"), "malformed"},
      {"signature line too short", kData, good_key, with_line(good_sig, 1, base64("EDshort")), "malformed"},
      {"public key line not base64", kData, with_line(good_key, 1, "@@@@"), good_sig, "public key is not valid base64"},
      {"public key of the wrong length", kData, with_line(good_key, 1, base64("Ed12345678")), good_sig,
       "wrong length"},
      {"public key file of one line", kData, line_of(good_key, 1) + "\n", good_sig, "not a minisign public key"},
  };
  for (const Row& row : rows) {
    fw::Status status = verify(row.data, row.key_file, row.sig_file);
    // Stops at the first row that wrongly verifies, naming it.
    ASSERT_FALSE(status.ok()) << row.name;
    EXPECT_NE(status.error().find(row.error_part), std::string::npos) << row.name << ": " << status.error();
  }
}

TEST(UpdateSignature, TextsThatAreNotBase64AreRefused) {
  const SigningKey key = make_signing_key();
  const std::string sig = signature_file(key, kData);
  // Encoded key with a plain signature file, and the reverse on the next call. Each is refused.
  const std::string key_b64 = base64(public_key_file(key));
  EXPECT_FALSE(fw::verify_update_package(bytes_of(kData), key_b64, sig).ok()) << "signature file not encoded";
  EXPECT_FALSE(fw::verify_update_package(bytes_of(kData), public_key_file(key), base64(sig)).ok())
      << "public key file not encoded";
  // A trailing "=" beyond the correct padding makes the text invalid base64.
  EXPECT_FALSE(fw::verify_update_package(bytes_of(kData), key_b64, base64(sig) + "=").ok()) << "extra padding";
  EXPECT_FALSE(fw::verify_update_package(bytes_of(kData), "", base64(sig)).ok()) << "no key configured";
  // A leading space and a trailing newline around the key text are stripped before decoding.
  EXPECT_TRUE(fw::verify_update_package(bytes_of(kData), " " + key_b64 + "\n", base64(sig)).ok())
      << "surrounding blanks are dropped";
}

// A peer check: the minisign tool's own key and signature files.
TEST(UpdateSignature, FilesOfTheMinisignTool) {
  // `command -v` returns non-zero when minisign is not on PATH, and then the test is skipped
  // rather than failed.
  if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
  // `mkdtemp` rewrites the XXXXXX in place, so the pattern must be a writable array, not a
  // literal.
  char pattern[] = "/tmp/updates-minisign-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  {
    // The inner scope closes the stream, so the file is complete on disk before minisign reads it.
    std::ofstream(dir / "package.run", std::ios::binary) << kData;
  }
  const std::string d = dir.string();
  // Generates a key pair, then signs the same file twice. The default output `package.run.minisig`
  // carries the trusted comment "tool peer", and `-l` writes a legacy signature to
  // `legacy.minisig`.
  const std::string make = "cd " + d + " && minisign -G -W -p key.pub -s key.sec >/dev/null 2>&1 && " +
                           "minisign -S -s key.sec -m package.run -t 'tool peer' >/dev/null 2>&1 && " +
                           "minisign -S -l -s key.sec -m package.run -x legacy.minisig >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << "minisign could not make its fixtures";
  auto read = [&](const char* name) {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string key = read("key.pub");
  for (const char* sig_name : {"package.run.minisig", "legacy.minisig"}) {
    const std::string sig = read(sig_name);
    EXPECT_TRUE(verify(kData, key, sig).ok()) << sig_name;
    std::string tampered = kData;
    // Changes the leading '#' so the data differs in its first byte.
    tampered[0] = '!';
    EXPECT_FALSE(verify(tampered, key, sig).ok()) << sig_name;
    fw::Result<fw::MinisignSignature> parsed = fw::parse_minisign_signature(sig);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    // Only the default output is expected to be prehashed; the `-l` file must parse as legacy.
    EXPECT_EQ(parsed->prehashed, std::string(sig_name) == "package.run.minisig");
  }
  EXPECT_EQ(fw::parse_minisign_signature(read("package.run.minisig"))->trusted_comment, "tool peer");
  // Keys made by the tool have the same 152-character encoded size as the 113-byte fixture key.
  EXPECT_EQ(base64(key).size(), 152u);
  std::filesystem::remove_all(dir);
}

}  // namespace
