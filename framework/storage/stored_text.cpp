// Chunked stored value; see stored_text.h.
#include "framework/storage/stored_text.h"

#include "framework/storage/utf16_text.h"

namespace fw {
namespace {

constexpr std::size_t kChunkBytes = 16 * 1024;

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where to end a chunk taken from the front of `text`: at most kChunkBytes,
// never inside a character.
std::size_t chunk_end(std::string_view text) {
  if (text.size() <= kChunkBytes) return text.size();
  std::size_t end = kChunkBytes;
  while (end > 0 && is_continuation(text[end])) --end;
  return end == 0 ? kChunkBytes : end;
}

}  // namespace

StoredText::StoredText(std::string_view utf8) { insert_chunks(0, utf8); }

std::size_t StoredText::insert_chunks(std::size_t at, std::string_view text) {
  std::vector<Chunk> made;
  while (!text.empty()) {
    const std::size_t end = chunk_end(text);
    Chunk chunk{std::string(text.substr(0, end)), 0};
    chunk.units = utf16_length(chunk.bytes);
    units_ += chunk.units;
    bytes_ += chunk.bytes.size();
    made.push_back(std::move(chunk));
    text.remove_prefix(end);
  }
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(made.begin()),
                 std::make_move_iterator(made.end()));
  return made.size();
}

bool StoredText::splice(std::uint64_t at, std::uint64_t removed, std::string_view text) {
  if (at > units_ || removed > units_ - at) return false;
  // The chunks [first, last] hold the span; `before` code units lie ahead of `first`.
  std::size_t first = 0;
  std::uint64_t before = 0;
  while (first < chunks_.size() && before + chunks_[first].units < at) before += chunks_[first++].units;
  if (first == chunks_.size()) {
    // The end of the value (or an empty one): append.
    if (!chunks_.empty()) --first, before -= chunks_[first].units;
  }
  std::size_t last = first;
  std::uint64_t through = before + (chunks_.empty() ? 0 : chunks_[first].units);
  while (last + 1 < chunks_.size() && through < at + removed) through += chunks_[++last].units;

  std::string joined;
  for (std::size_t i = first; i < chunks_.size() && i <= last; ++i) joined += chunks_[i].bytes;
  const std::size_t head = utf8_bytes_of_units(joined, at - before);
  const std::size_t span_end = utf8_bytes_of_units(joined, at + removed - before);
  if (head == std::string_view::npos || span_end == std::string_view::npos) return false;

  std::string made;
  made.reserve(joined.size() - (span_end - head) + text.size());
  made.append(joined, 0, head).append(text).append(joined, span_end);
  if (!chunks_.empty()) {
    for (std::size_t i = first; i <= last; ++i) {
      units_ -= chunks_[i].units;
      bytes_ -= chunks_[i].bytes.size();
    }
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(first),
                  chunks_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  }
  insert_chunks(first, made);
  return true;
}

void StoredText::append_to(std::string& out) const {
  out.reserve(out.size() + bytes_);
  for (const Chunk& chunk : chunks_) out += chunk.bytes;
}

std::optional<std::uint64_t> StoredText::append_piece_to(std::string& out, std::uint64_t from,
                                                         std::size_t bytes) const {
  if (from > units_) return std::nullopt;
  std::size_t i = 0;
  std::uint64_t before = 0;
  while (i < chunks_.size() && before + chunks_[i].units <= from) before += chunks_[i++].units;
  if (i == chunks_.size()) return 0;
  const std::string& first = chunks_[i].bytes;
  const std::size_t head = utf8_bytes_of_units(first, from - before);
  if (head == std::string_view::npos) return std::nullopt;
  const std::size_t start = out.size();
  out.append(first, head);
  std::uint64_t units = chunks_[i].units - (from - before);
  for (++i; i < chunks_.size() && out.size() - start < bytes; ++i) {
    out += chunks_[i].bytes;
    units += chunks_[i].units;
  }
  return units;
}

std::string StoredText::str() const {
  std::string out;
  append_to(out);
  return out;
}

}  // namespace fw
