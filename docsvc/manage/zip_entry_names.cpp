// Reading a zip central directory's names; see zip_entry_names.h. Layout
// from the PKWARE APPNOTE: the end of central directory record (and its
// zip64 form), then one file header per entry.
#include "zip_entry_names.h"

#include <cstdint>

namespace docsvc {
namespace {

constexpr std::uint32_t kEndRecord = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kZip64EndRecord = 0x06064b50;
constexpr std::uint32_t kFileHeader = 0x02014b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kFileHeaderSize = 46;

// Little-endian field of `bytes` bytes at `at`; nothing past the end.
std::optional<std::uint64_t> field(std::string_view data, std::uint64_t at, int bytes) {
  if (at > data.size() || data.size() - at < static_cast<std::uint64_t>(bytes)) return std::nullopt;
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(data[at + i]);
  return value;
}

}  // namespace

std::optional<std::vector<std::string>> central_directory_names(std::string_view archive) {
  if (archive.size() < kEndRecordSize) return std::nullopt;
  // The end record is last, behind a comment of at most 65,535 bytes.
  std::optional<std::uint64_t> end;
  const std::size_t lowest = archive.size() > kEndRecordSize + 0xFFFF ? archive.size() - kEndRecordSize - 0xFFFF : 0;
  for (std::size_t at = archive.size() - kEndRecordSize + 1; at-- > lowest;)
    if (field(archive, at, 4) == kEndRecord) {
      end = at;
      break;
    }
  if (!end) return std::nullopt;
  std::uint64_t entries = *field(archive, *end + 10, 2);
  std::uint64_t offset = *field(archive, *end + 16, 4);
  if (entries == 0xFFFF || offset == 0xFFFFFFFF) {
    if (*end < 20 || field(archive, *end - 20, 4) != kZip64Locator) return std::nullopt;
    const std::optional<std::uint64_t> record = field(archive, *end - 20 + 8, 8);
    if (!record || field(archive, *record, 4) != kZip64EndRecord) return std::nullopt;
    const std::optional<std::uint64_t> entries64 = field(archive, *record + 32, 8);
    const std::optional<std::uint64_t> offset64 = field(archive, *record + 48, 8);
    if (!entries64 || !offset64) return std::nullopt;
    entries = *entries64;
    offset = *offset64;
  }
  std::vector<std::string> names;
  for (std::uint64_t i = 0; i < entries; ++i) {
    if (field(archive, offset, 4) != kFileHeader) return std::nullopt;
    const std::optional<std::uint64_t> name_size = field(archive, offset + 28, 2);
    const std::optional<std::uint64_t> extra_size = field(archive, offset + 30, 2);
    const std::optional<std::uint64_t> comment_size = field(archive, offset + 32, 2);
    if (!name_size || !extra_size || !comment_size) return std::nullopt;
    const std::uint64_t name_at = offset + kFileHeaderSize;
    if (name_at > archive.size() || archive.size() - name_at < *name_size) return std::nullopt;
    names.emplace_back(archive.substr(name_at, *name_size));
    offset = name_at + *name_size + *extra_size + *comment_size;
  }
  return names;
}

bool has_control_character(std::string_view name) {
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace docsvc
