// One stored value as the shell holds it in memory: UTF-8 in chunks of about
// 64 KiB, each knowing its length in UTF-16 code units, so that the page's
// splices (positions in code units, as JavaScript counts them) cost the size
// of a chunk and of the new text, not that of the value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

class StoredText {
 public:
  StoredText() = default;
  explicit StoredText(std::string_view utf8);

  std::uint64_t units() const { return units_; }
  std::uint64_t bytes() const { return bytes_; }

  // Puts `text` in place of `removed` code units at `at`. False, and nothing
  // changed, when that span is not inside the value or cuts a character in two.
  bool splice(std::uint64_t at, std::uint64_t removed, std::string_view text);

  // Appends the value to `out`.
  void append_to(std::string& out) const;
  // Appends the value from code unit `from` on, ending at the first chunk's end
  // past `bytes` bytes (or the value's); answers the code units appended, or
  // nothing when `from` is past the end or cuts a character in two.
  std::optional<std::uint64_t> append_piece_to(std::string& out, std::uint64_t from, std::size_t bytes) const;
  std::string str() const;

  // Calls `part(std::string_view)` for each chunk in order.
  template <typename Part>
  void for_each_part(Part&& part) const {
    for (const Chunk& chunk : chunks_) part(std::string_view(chunk.bytes));
  }

 private:
  struct Chunk {
    std::string bytes;
    std::uint64_t units = 0;
  };
  // Cuts `text` into chunks inserted at `at`; answers how many.
  std::size_t insert_chunks(std::size_t at, std::string_view text);

  std::vector<Chunk> chunks_;  // none empty
  std::uint64_t units_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace fw
