// A reader of the ZIP central directory and a writer that copies entries.
#include "fill/zip_rewrite.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace docsvc {

namespace {

constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t descriptor_signature = 0x08074b50;
constexpr std::size_t local_size = 30, central_size = 46, end_size = 22;

std::uint16_t u16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}
std::uint32_t u32(std::string_view s, std::size_t at) { return u16(s, at) | static_cast<std::uint32_t>(u16(s, at + 2)) << 16; }

void put16(std::string& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& out, std::size_t at, std::uint32_t v) {
  put16(out, at, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, at + 2, static_cast<std::uint16_t>(v >> 16));
}

struct Entry {
  std::string_view central;  // the whole central record
  std::string_view name;
  std::uint16_t flags, method;
  std::uint32_t crc, compressed, size, local_offset;
  std::size_t data_start, span_end;  // local header .. end of data (and descriptor)
};

const Error broken = invalid("Mẫu văn bản bị hỏng: không phải tệp .docx đọc được.");

// zlib's streams, one of each per thread and reused: setting a stream up
// allocates its window and tables (a quarter megabyte for deflate), and for
// a part of a few kilobytes that allocation and its first touch cost more
// than compressing the part; a reset only clears the hash table.
class Deflater {
 public:
  static constexpr int kLevel = 3;

  Deflater() {
    // Level 3: zlib's fast matcher. On a filled 13 KB document part it takes
    // about half the time of the default level for some 10% more bytes
    // (a few hundred on a package of kilobytes).
    ready_ = deflateInit2(&z_, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    if (ready_) deflateEnd(&z_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Raw deflate into one buffer sized by deflateBound.
  std::optional<std::string> run(std::string_view text) {
    if (!ready_ || deflateReset(&z_) != Z_OK) return std::nullopt;
    std::string out(deflateBound(&z_, static_cast<uLong>(text.size())), '\0');
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z_.avail_in = static_cast<uInt>(text.size());
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    z_.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z_, Z_FINISH);
    out.resize(z_.total_out);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

class Inflater {
 public:
  Inflater() { ready_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ready_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool run(std::string_view data, std::string& out) {
    if (!ready_ || inflateReset(&z_) != Z_OK) return false;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z_.avail_in = static_cast<uInt>(data.size());
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    z_.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z_, Z_FINISH);
    return rc == Z_STREAM_END && z_.total_out == out.size();
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

std::optional<std::string> deflate_raw(std::string_view text) {
  thread_local Deflater deflater;
  return deflater.run(text);
}

// Inflates a raw-deflate or stored entry and checks its CRC.
std::optional<std::string> read_entry(std::string_view zip, const Entry& e) {
  std::string_view data = zip.substr(e.data_start, e.compressed);
  std::string out;
  if (e.method == 0) {
    out.assign(data);
  } else {
    out.resize(e.size);
    thread_local Inflater inflater;
    if (!inflater.run(data, out)) return std::nullopt;
  }
  if (crc32(0L, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())) != e.crc) return std::nullopt;
  return out;
}

// The central directory's entries, or nothing for a package left to libzip.
std::optional<std::vector<Entry>> read_directory(std::string_view zip, std::size_t& end_at) {
  if (zip.size() < end_size) return std::nullopt;
  std::size_t lowest = zip.size() > end_size + 0xFFFF ? zip.size() - end_size - 0xFFFF : 0;
  std::size_t at = zip.size() - end_size;
  for (;; --at) {
    if (u32(zip, at) == end_signature && at + end_size + u16(zip, at + 20) == zip.size()) break;
    if (at == lowest) return std::nullopt;
  }
  end_at = at;
  std::uint16_t count = u16(zip, at + 10);
  std::uint32_t cd_size = u32(zip, at + 12), cd_offset = u32(zip, at + 16);
  if (u16(zip, at + 4) != 0 || u16(zip, at + 6) != 0 || count != u16(zip, at + 8)) return std::nullopt;  // multi-disk
  if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) return std::nullopt;         // ZIP64
  if (static_cast<std::uint64_t>(cd_offset) + cd_size > at) return std::nullopt;
  std::vector<Entry> entries;
  entries.reserve(count);
  std::size_t pos = cd_offset;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (pos + central_size > at || u32(zip, pos) != central_signature) return std::nullopt;
    Entry e{};
    e.flags = u16(zip, pos + 8);
    e.method = u16(zip, pos + 10);
    e.crc = u32(zip, pos + 16);
    e.compressed = u32(zip, pos + 20);
    e.size = u32(zip, pos + 24);
    std::size_t n = u16(zip, pos + 28), x = u16(zip, pos + 30), c = u16(zip, pos + 32);
    e.local_offset = u32(zip, pos + 42);
    if (pos + central_size + n + x + c > at) return std::nullopt;
    if (e.compressed == 0xFFFFFFFF || e.size == 0xFFFFFFFF || e.local_offset == 0xFFFFFFFF) return std::nullopt;
    if (e.flags & 0x41) return std::nullopt;  // encrypted
    e.central = zip.substr(pos, central_size + n + x + c);
    e.name = zip.substr(pos + central_size, n);
    std::size_t l = e.local_offset;
    if (l + local_size > cd_offset || u32(zip, l) != local_signature) return std::nullopt;
    e.data_start = l + local_size + u16(zip, l + 26) + u16(zip, l + 28);
    std::size_t data_end = e.data_start + e.compressed;
    if (data_end > cd_offset) return std::nullopt;
    e.span_end = data_end;
    if (e.flags & 0x08) {
      bool signed_descriptor = data_end + 4 <= cd_offset && u32(zip, data_end) == descriptor_signature;
      e.span_end += signed_descriptor ? 16 : 12;
      if (e.span_end > cd_offset) return std::nullopt;
    }
    entries.push_back(e);
    pos += e.central.size();
  }
  return entries;
}

}  // namespace

std::optional<Result<std::string>> rewrite_zip(std::string_view zip, const PartFilter& wanted, const PartEdit& edit) {
  std::size_t end_at = 0;
  std::optional<std::vector<Entry>> entries = read_directory(zip, end_at);
  if (!entries) return std::nullopt;

  // The new compressed data of each changed entry, by index.
  struct Changed {
    std::string data;
    std::uint32_t crc, size;
  };
  std::vector<std::optional<Changed>> changed(entries->size());
  bool any = false;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const Entry& e = (*entries)[i];
    if (!wanted(e.name)) continue;
    if (e.method != 0 && e.method != 8) return std::nullopt;
    std::optional<std::string> text = read_entry(zip, e);
    if (!text) return Result<std::string>(broken);
    auto edited = edit(e.name, *text);
    if (!edited) return Result<std::string>(edited.error());
    if (!edited->has_value()) continue;
    const std::string& part = **edited;
    std::optional<std::string> data = deflate_raw(part);
    if (!data || part.size() >= 0xFFFFFFFFu || data->size() >= 0xFFFFFFFFu)
      return Result<std::string>(internal("Không ghi được văn bản đã điền."));
    changed[i] = Changed{std::move(*data),
                         static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(part.data()),
                                                          static_cast<uInt>(part.size()))),
                         static_cast<std::uint32_t>(part.size())};
    any = true;
  }
  if (!any) return Result<std::string>(std::string(zip));

  std::string out;
  out.reserve(zip.size() + zip.size() / 4);
  std::vector<std::uint32_t> offsets(entries->size());
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const Entry& e = (*entries)[i];
    offsets[i] = static_cast<std::uint32_t>(out.size());
    if (!changed[i]) {
      out.append(zip.substr(e.local_offset, e.span_end - e.local_offset));
      continue;
    }
    // A fresh local header: sizes known up front, no descriptor, no extra.
    std::size_t at = out.size();
    out.append(zip.substr(e.local_offset, local_size));
    put16(out, at + 4, 20);
    put16(out, at + 6, static_cast<std::uint16_t>(e.flags & ~0x08));
    put16(out, at + 8, 8);
    put32(out, at + 14, changed[i]->crc);
    put32(out, at + 18, static_cast<std::uint32_t>(changed[i]->data.size()));
    put32(out, at + 22, changed[i]->size);
    put16(out, at + 26, static_cast<std::uint16_t>(e.name.size()));
    put16(out, at + 28, 0);
    out.append(e.name);
    out.append(changed[i]->data);
  }
  if (out.size() >= 0xFFFFFFFFu) return Result<std::string>(internal("Không ghi được văn bản đã điền."));
  std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const Entry& e = (*entries)[i];
    std::size_t at = out.size();
    out.append(e.central);
    if (changed[i]) {
      put16(out, at + 6, static_cast<std::uint16_t>(u16(e.central, 6) < 20 ? 20 : u16(e.central, 6)));
      put16(out, at + 8, static_cast<std::uint16_t>(e.flags & ~0x08));
      put16(out, at + 10, 8);
      put32(out, at + 16, changed[i]->crc);
      put32(out, at + 20, static_cast<std::uint32_t>(changed[i]->data.size()));
      put32(out, at + 24, changed[i]->size);
    }
    put32(out, at + 42, offsets[i]);
  }
  std::uint32_t cd_size = static_cast<std::uint32_t>(out.size() - cd_offset);
  std::size_t at = out.size();
  out.append(zip.substr(end_at));
  put32(out, at + 12, cd_size);
  put32(out, at + 16, cd_offset);
  return Result<std::string>(std::move(out));
}

}  // namespace docsvc
