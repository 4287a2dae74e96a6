// Journal records; see store_journal.h.
#include "framework/storage/store_journal.h"

#include <zlib.h>


namespace fw {
namespace {

void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put_u64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t get_le(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint32_t checksum(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // crc32 takes at most 4 GiB at a time.
  while (!bytes.empty()) {
    const std::size_t part = std::min<std::size_t>(bytes.size(), 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(part));
    bytes.remove_prefix(part);
  }
  return static_cast<std::uint32_t>(crc);
}

bool decode_payload(std::string_view payload, JournalRecord& record) {
  if (payload.size() < 5) return false;
  const auto op = static_cast<unsigned char>(payload[0]);
  if (op < 1 || op > 4) return false;
  record.op = static_cast<JournalOp>(op);
  const std::uint64_t key_length = get_le(payload, 1, 4);
  if (key_length > payload.size() - 5) return false;
  record.key.assign(payload.substr(5, key_length));
  std::size_t at = 5 + key_length;
  if (record.op == JournalOp::splice) {
    if (payload.size() - at < 16) return false;
    record.at = get_le(payload, at, 8);
    record.removed = get_le(payload, at + 8, 8);
    at += 16;
  }
  if (record.op == JournalOp::set || record.op == JournalOp::splice) {
    record.text.assign(payload.substr(at));
  } else if (at != payload.size()) {
    return false;
  }
  return true;
}

}  // namespace

std::string encode_record(const JournalRecord& record) {
  std::string payload;
  payload.reserve(1 + 4 + record.key.size() + 16 + record.text.size());
  payload.push_back(static_cast<char>(record.op));
  put_u32(payload, static_cast<std::uint32_t>(record.key.size()));
  payload += record.key;
  if (record.op == JournalOp::splice) {
    put_u64(payload, record.at);
    put_u64(payload, record.removed);
  }
  if (record.op == JournalOp::set || record.op == JournalOp::splice) payload += record.text;

  std::string out;
  out.reserve(8 + payload.size());
  put_u32(out, static_cast<std::uint32_t>(payload.size()));
  put_u32(out, checksum(payload));
  out += payload;
  return out;
}

JournalScan scan_journal(std::string_view bytes, const std::function<bool(JournalRecord&&)>& take) {
  JournalScan scan;
  std::size_t at = 0;
  while (bytes.size() - at >= 8) {
    const std::uint64_t length = get_le(bytes, at, 4);
    if (length > bytes.size() - at - 8) break;
    const std::string_view payload = bytes.substr(at + 8, length);
    JournalRecord record;
    if (checksum(payload) != get_le(bytes, at + 4, 4) || !decode_payload(payload, record) ||
        !take(std::move(record))) {
      scan.end = JournalEnd::damaged;
      return scan;
    }
    at += 8 + length;
    scan.good_bytes = at;
  }
  if (at < bytes.size()) scan.end = JournalEnd::cut;
  return scan;
}

bool apply_record(StoredItems& items, JournalRecord&& record) {
  switch (record.op) {
    case JournalOp::set:
      items[std::move(record.key)] = StoredText(record.text);
      return true;
    case JournalOp::splice: {
      const auto found = items.find(record.key);
      return found != items.end() && found->second.splice(record.at, record.removed, record.text);
    }
    case JournalOp::remove:
      items.erase(record.key);
      return true;
    case JournalOp::clear:
      items.clear();
      return true;
  }
  return false;
}

}  // namespace fw
