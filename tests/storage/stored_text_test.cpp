/*
 * Checks StoredText, whose splices are addressed in UTF-16 code units, against a plain model: a
 * vector holding each character's UTF-8 bytes. characters_of splits text by lead-byte width,
 * units_of gives 2 units only to 4-byte characters, and index_at maps a unit offset to a character
 * index, or npos when the offset falls inside a surrogate pair. A seeded random run applies the
 * same splices to both and compares lengths and text; a short test covers the empty value.
 */
#include "framework/storage/stored_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "framework/storage/utf16_text.h"

namespace {

// The value as characters, each with its UTF-8 bytes: the model splices act on.
using Characters = std::vector<std::string>;

Characters characters_of(const std::string& text) {
  Characters out;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The width comes from the lead byte alone, which assumes valid UTF-8; the tests only feed it
    // text built from kWords.
    const std::size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    out.push_back(text.substr(at, width));
    at += width;
  }
  return out;
}

// Only 4-byte UTF-8 characters lie outside the BMP and need a surrogate pair.
std::size_t units_of(const std::string& character) { return character.size() == 4 ? 2 : 1; }

std::string joined(const Characters& characters) {
  std::string out;
  for (const std::string& c : characters) out += c;
  return out;
}

// The index of the character that starts at code unit `units`, or npos inside a pair.
std::size_t index_at(const Characters& characters, std::size_t units) {
  std::size_t i = 0;
  // For ["a","📋","b"], units 3 subtracts 1 and then 2 and lands on index 2, "b"; units 2 leaves 1
  // when the 2-unit emoji is reached, so it gives npos.
  for (; i < characters.size() && units > 0; ++i) {
    if (units_of(characters[i]) > units) return std::string::npos;
    units -= units_of(characters[i]);
  }
  // Units still left after the last character mean the offset lies past the end.
  return units == 0 ? i : std::string::npos;
}

// The words mix 1-, 2-, 3- and 4-byte characters, quotes and spaces, so random offsets land on
// every kind of boundary.
const std::string kWords[] = {"Công ty ", "TNHH ", "Ánh Dương ", "📋 ", "\"ho_so\":", "x", "Đặng Thị Hà ", "😀"};

}  // namespace

TEST(Utf16Length, CountsCodeUnitsAcrossEveryAlignment) {
  const std::string text = "aÁ📋ươ😀bc\"Đặng\\";
  for (std::size_t from = 0; from < text.size(); ++from) {
    const Characters tail = characters_of(text.substr(from));
    // Offsets on continuation bytes are skipped, because no character starts there.
    if (from > 0 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) continue;
    std::size_t expected = 0;
    for (const std::string& c : tail) expected += units_of(c);
    EXPECT_EQ(fw::utf16_length(text.substr(from)), expected) << from;
  }
}

// Splices anywhere, across chunk boundaries, growing and shrinking the value,
// give what the same splices give on the characters one by one; one that would
// cut a character in two is refused and changes nothing.
TEST(StoredText, SplicesAnywhereGiveWhatTheCharactersGive) {
  // A fixed seed keeps every run reproducible.
  std::mt19937 random(7);
  std::string start;
  while (start.size() < 200000) start += kWords[random() % std::size(kWords)];
  // Many random words give a value of about 200000 bytes.
  fw::StoredText text(start);
  Characters model = characters_of(start);
  std::size_t units = fw::utf16_length(start);
  ASSERT_EQ(text.units(), units);
  for (int round = 0; round < 3000; ++round) {
    // The offset runs from 0 to units inclusive, since inserting at the very end is allowed.
    const std::size_t at = random() % (units + 1);
    // Every seventh round removes up to 39999 units; the others remove fewer than 200.
    const std::size_t removed = round % 7 == 0 ? random() % 40000 : random() % 200;
    std::string inserted;
    // Every eleventh round inserts up to 2999 words; the others insert at most 7.
    for (std::size_t n = random() % (round % 11 == 0 ? 3000 : 8); n > 0; --n) inserted += kWords[random() % std::size(kWords)];
    const std::size_t first = index_at(model, at);
    // A removal that runs past the end has no end character, so the splice is expected to be
    // refused.
    const std::size_t last = at + removed <= units ? index_at(model, at + removed) : std::string::npos;
    const bool fits = first != std::string::npos && last != std::string::npos;
    // splice must succeed exactly when both ends fall on character starts, and a refused splice
    // must leave the unit count unchanged.
    ASSERT_EQ(text.splice(at, removed, inserted), fits) << round;
    if (fits) {
      const Characters added = characters_of(inserted);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(first), model.begin() + static_cast<std::ptrdiff_t>(last));
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(first), added.begin(), added.end());
      units = units - removed + fw::utf16_length(inserted);
    }
    ASSERT_EQ(text.units(), units) << round;
    // The full text is compared every hundredth round and at the end; the unit count is checked on
    // every round.
    if (round % 100 == 0) ASSERT_EQ(text.str(), joined(model)) << round;
  }
  EXPECT_EQ(text.str(), joined(model));
  EXPECT_EQ(text.bytes(), joined(model).size());
}

TEST(StoredText, AnEmptyValueTakesSplicesAtItsOnlyPlace) {
  fw::StoredText text;
  // An empty value has only offset 0, so offset 1 is refused.
  EXPECT_FALSE(text.splice(1, 0, "a"));
  EXPECT_TRUE(text.splice(0, 0, "Ánh 📋"));
  EXPECT_FALSE(text.splice(5, 0, " Dương")) << "inside the emoji's pair";
  // "Ánh 📋" is 3+1+2=6 units, so 6 is its end, and adding " Dương" makes 12.
  EXPECT_TRUE(text.splice(6, 0, " Dương"));
  EXPECT_EQ(text.units(), 12u);
  EXPECT_TRUE(text.splice(0, 12, ""));
  EXPECT_EQ(text.str(), "");
  EXPECT_EQ(text.units(), 0u);
}
