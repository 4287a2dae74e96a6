/*
 * Drives handle_storage_command against a PageStore kept in a fresh temporary folder, checking the
 * answers to set, remove, splice and read. Fixture::run puts the key into a storage-key header,
 * passes a Responder that fulfils a promise, and waits for it. It returns nullopt when the handler
 * declines the command name. read_back decodes the answer to a read of everything: a JSON line
 * whose "items" pair each key with its UTF-16 length, followed by all the values joined together.
 * Most tests read everything once before setting anything.
 */
#include "framework/storage/storage_commands.h"
#include "framework/storage/utf16_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

// What the Responder was called with: the success flag and the answer text.
struct Answer {
  bool ok = false;
  std::string payload;
};

// Owns a unique temporary folder and a PageStore under it; the destructor resets the store before
// removing the folder, so the store is gone before its files are deleted.
struct Fixture {
  fs::path folder;
  std::optional<fw::PageStore> store;
  Fixture() {
    // mkdtemp overwrites the trailing XXXXXX in place, so the pattern must be a writable buffer,
    // hence data() on a local string.
    std::string pattern = (fs::temp_directory_path() / "selvaro-store-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    // The store sits in an optional so it can be built once the folder exists and destroyed ahead
    // of it.
    store.emplace(folder / "page-storage");
  }
  ~Fixture() {
    store.reset();
    fs::remove_all(folder);
  }

  // Runs one command; answers nullopt when it is not a storage command.
  // A change is answered from the store's writer, once it is on disk.
  std::optional<Answer> run(const std::string& name, const std::string& key_header, const std::string& body,
                            const std::map<std::string, std::string>& headers = {}) {
    fw::Command call;
    call.name = name;
    call.headers = headers;
    // An empty key_header sends no header at all, which is how the "missing storage-key" cases are
    // produced.
    if (!key_header.empty()) call.headers["storage-key"] = key_header;
    call.body.assign(body.begin(), body.end());
    call.has_raw_body = true;
    // The shared_ptr keeps the promise alive for as long as the Responder holds it, even if run
    // has already given up waiting after a timeout.
    auto answer = std::make_shared<std::promise<Answer>>();
    fw::Responder responder([answer](bool ok, std::string payload) { answer->set_value({ok, std::move(payload)}); });
    // A false return means the name is not a storage command and no answer will ever come, so no
    // wait is made.
    if (!fw::handle_storage_command(*store, call, responder)) return std::nullopt;
    auto future = answer->get_future();
    // The bounded wait turns a command that never answers into a failed Answer rather than a hung
    // test.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return Answer{false, "no answer"};
    return future.get();
  }
};

// The read answer as the page takes it: the JSON line, with "items" turned into
// {key: value} by cutting each value's UTF-16 length out of what follows the line.
nlohmann::json read_back(const std::string& payload) {
  // The head line ends at the first newline; the values follow it with no separators, so their
  // lengths are the only way to split them.
  const std::size_t line = payload.find('\n');
  if (line == std::string::npos) return "no line";
  nlohmann::json head = nlohmann::json::parse(payload.substr(0, line));
  // A null "items" comes back unchanged, as with the first read of an empty store.
  if (head["items"].is_null()) return head;
  std::string_view values = std::string_view(payload).substr(line + 1);
  nlohmann::json items = nlohmann::json::object();
  for (const auto& item : head["items"]) {
    // item[1] counts UTF-16 code units, so it is turned into the UTF-8 byte count of that prefix;
    // "😀😀", for example, is 4 units and 8 bytes.
    const std::size_t bytes = fw::utf8_bytes_of_units(values, item[1].get<std::size_t>());
    if (bytes == std::string_view::npos) return "values cut short";
    items[item[0].get<std::string>()] = std::string(values.substr(0, bytes));
    values.remove_prefix(bytes);
  }
  // Leftover bytes mean the listed lengths do not cover the whole tail; returning a marker string
  // makes the comparison in the test fail.
  if (!values.empty()) return "text beyond the values";
  head["items"] = items;
  return head;
}

}  // namespace

// The storage-key header is percent-decoded as UTF-8: %20 becomes a space and the three escaped
// bytes become the one character in "mới".
TEST(StorageCommands, AValueSetUnderAnEncodedKeyIsReadBack) {
  Fixture f;
  auto first = f.run("selvaro:storage|read", "", "");
  ASSERT_TRUE(first && first->ok);
  // An empty store answers with null items and no notices.
  EXPECT_EQ(read_back(first->payload), nlohmann::json::parse(R"({"items":null,"notices":[]})"));

  auto set = f.run("selvaro:storage|set", "svo_v3%20m%E1%BB%9Bi", "{\"ho_so\":[{\"ten_dn\":\"Công ty Ánh Dương\"}]}");
  ASSERT_TRUE(set && set->ok) << (set ? set->payload : "");
  auto read = f.run("selvaro:storage|read", "", "");
  ASSERT_TRUE(read && read->ok);
  EXPECT_EQ(read_back(read->payload)["items"]["svo_v3 mới"], "{\"ho_so\":[{\"ten_dn\":\"Công ty Ánh Dương\"}]}");
}

TEST(StorageCommands, EveryValueIsCutOutOfTheReadAnswerWhole) {
  Fixture f;
  ASSERT_TRUE(f.run("selvaro:storage|read", "", ""));
  // Keys sort apart from the order they were set; "😀" is two code units, "Á" one.
  const std::map<std::string, std::string> values = {
      {"b", "{\"ten_dn\":\"Ánh Dương 😀\"}"}, {"a", ""}, {"c\nd", "dòng 1\ndòng 2"}, {"z", "😀😀"}};
  // A std::map iterates keys in sorted order, while the read answer must list them sorted too,
  // regardless of set order.
  for (const auto& [key, value] : values) {
    std::string encoded;
    // Only the newline is escaped as %0A; all other key bytes are ASCII and are sent as they are.
    for (unsigned char c : key) encoded += c == '\n' ? std::string("%0A") : std::string(1, static_cast<char>(c));
    auto set = f.run("selvaro:storage|set", encoded, value);
    ASSERT_TRUE(set && set->ok) << key;
  }
  auto read = f.run("selvaro:storage|read", "", "");
  ASSERT_TRUE(read && read->ok);
  // Converting the map gives a JSON object, so every key and value, including the empty one, is
  // compared at once.
  EXPECT_EQ(read_back(read->payload)["items"], nlohmann::json(values));
}

// Each case runs in its own fresh store, and the error text must match exactly.
TEST(StorageCommands, MalformedRequestsAreRefusedWithAReason) {
  struct Case {
    const char* name;
    const char* key;
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {"selvaro:storage|set", "", "x", "missing storage-key"},
      {"selvaro:storage|remove", "", "", "missing storage-key"},
      {"selvaro:storage|set", "%FF", "x", "storage-key is not UTF-8"},
      {"selvaro:storage|splice", "k", "x", "splice needs storage-length and storage-spans that cut the body into its texts"},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto answer = f.run(c.name, c.key, c.body);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_FALSE(answer->ok) << c.name;
    EXPECT_EQ(answer->payload, c.error) << c.name;
  }
}

// Spans whose lengths do not cut the body into their texts change nothing.
TEST(StorageCommands, SplicesWhoseSpansDoNotCutTheBodyAreRefused) {
  struct Case {
    const char* what;
    const char* spans;
    const char* body;
  };
  // A span is "start:removed:inserted" in UTF-16 units, and the inserted lengths must add up to
  // the body; "abc" is 3 units, so spans inserting 4 or 2 are refused. "📋" is 2 units, so
  // splitting it 1 and 1 cuts the pair.
  const Case cases[] = {
      {"a text longer than the body", "0:0:2,1:0:2", "abc"},
      {"a body longer than the texts", "0:0:1,1:0:1", "abc"},
      {"a cut inside a surrogate pair", "0:0:1,1:0:1", "📋"},
      {"a number that is not one", "0:x:1,1:0:1", "ab"},
      {"a span of two numbers", "0:1,1:0:1", "ab"},
      {"a span of four numbers", "0:0:1:1,1:0:1", "ab"},
      {"a span ending in a colon", "0:0:1:,1:0:1", "ab"},
      {"no spans", "", ""},
  };
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_TRUE(f.run("selvaro:storage|read", "", ""));
    // The value is 10 units long, so storage-length 10 matches, and each refusal comes from the
    // spans alone.
    ASSERT_TRUE(f.run("selvaro:storage|set", "k", "0123456789")->ok);
    auto answer = f.run("selvaro:storage|splice", "k", c.body, {{"storage-length", "10"}, {"storage-spans", c.spans}});
    ASSERT_TRUE(answer) << c.what;
    EXPECT_FALSE(answer->ok) << c.what;
    EXPECT_EQ(answer->payload, "splice needs storage-length and storage-spans that cut the body into its texts")
        << c.what;
    auto read = f.run("selvaro:storage|read", "", "");
    // A refused splice must leave the stored value as it was.
    EXPECT_EQ(read_back(read->payload)["items"]["k"], "0123456789") << c.what;
  }
}

// The value is 34 units long, with "Ánh" at 21. The first span (21:3:7) makes it 34−3+7=38 long
// and moves "Dương" from 25 to 29, so the second span is counted on the value as the first span
// left it. The body is split as "📋 Bình" (2+1+4=7 units) then "Sơn" (3).
TEST(StorageCommands, SplicesSentTogetherEachTakeTheirOwnTextOfTheBody) {
  Fixture f;
  ASSERT_TRUE(f.run("selvaro:storage|read", "", ""));
  ASSERT_TRUE(f.run("selvaro:storage|set", "svo_v3", R"({"ho_so":[{"ten_dn":"Ánh Dương"}]})")->ok);
  // "Ánh" (21, 3 units) → "📋 Bình" (7 units): 38 long; then "Dương" (29, 5) → "Sơn".
  auto answer = f.run("selvaro:storage|splice", "svo_v3", "📋 BìnhSơn",
                      {{"storage-length", "34"}, {"storage-spans", "21:3:7,29:5:3"}});
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->payload : "");
  auto read = f.run("selvaro:storage|read", "", "");
  EXPECT_EQ(read_back(read->payload)["items"]["svo_v3"], R"({"ho_so":[{"ten_dn":"📋 Bình Sơn"}]})");
}

// The page keeps only the length of a large value and reads it back by its key; the
// answer says which of the page's changes it holds: the number of the last one
// applied, not of one refused, and none once a new page has read everything.
TEST(StorageCommands, AKeyedReadAnswersTheValueWithTheNumberOfTheLastChangeApplied) {
  Fixture f;
  // A keyed read answers a JSON head line, then the text; the lambda returns both parts.
  const auto keyed = [&f](const std::string& key) {
    auto answer = f.run("selvaro:storage|read", key, "");
    if (!answer || !answer->ok) return std::make_pair(nlohmann::json("failed"), std::string());
    const std::size_t line = answer->payload.find('\n');
    return std::make_pair(nlohmann::json::parse(answer->payload.substr(0, line)), answer->payload.substr(line + 1));
  };
  ASSERT_TRUE(f.run("selvaro:storage|read", "", ""));
  // "Ánh Dương" is 9 units, so length and units are both 9, and storage-number 5 becomes
  // "applied".
  ASSERT_TRUE(f.run("selvaro:storage|set", "svo_v3", "Ánh Dương", {{"storage-number", "5"}})->ok);
  EXPECT_EQ(keyed("svo_v3"), std::make_pair(nlohmann::json({{"length", 9}, {"applied", 5}, {"units", 9}}), std::string("Ánh Dương")));

  // Inserting "📋" (2 units) at 0 makes the value 11 long and moves "Dương" from 4 to 6; replacing
  // it with "Sơn" brings the length back to 9.
  ASSERT_TRUE(f.run("selvaro:storage|splice", "svo_v3", "📋Sơn",
                    {{"storage-length", "9"}, {"storage-spans", "0:0:2,6:5:3"}, {"storage-number", "7"}})->ok);
  EXPECT_EQ(keyed("svo_v3"), std::make_pair(nlohmann::json({{"length", 9}, {"applied", 7}, {"units", 9}}), std::string("📋Ánh Sơn")));

  // storage-length 3 does not match the value's 9 units, so this change is refused and its number
  // 8 is not recorded.
  auto refused = f.run("selvaro:storage|splice", "svo_v3", "x",
                       {{"storage-length", "3"}, {"storage-spans", "0:0:1"}, {"storage-number", "8"}});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(keyed("svo_v3").first["applied"], 7);

  // An absent key has a null length and no text, but still reports the last number applied.
  EXPECT_EQ(keyed("absent"), std::make_pair(nlohmann::json({{"length", nullptr}, {"applied", 7}, {"units", 0}}), std::string()));
  // A read of everything starts afresh, after which keyed reads report 0.
  ASSERT_TRUE(f.run("selvaro:storage|read", "", ""));
  EXPECT_EQ(keyed("svo_v3").first["applied"], 0);
}

// A long value is not in the read of all: the page reads it by its key in
// pieces, each ending where a character ends, which together are the value.
TEST(StorageCommands, ALongValueIsReadByItsKeyInPiecesThatMakeItWhole) {
  Fixture f;
  std::string value;
  while (value.size() < 3 * fw::kReadPieceBytes) value += "\"ten_dn\":\"Công ty Ánh Dương 📋\",";
  // The value is built to at least three times kReadPieceBytes bytes, so it must come back in
  // several pieces.
  const std::uint64_t units = fw::utf16_length(value);
  // Values of kLeftToPage units or more are left out of the read of everything.
  ASSERT_GE(units, fw::kLeftToPage);
  ASSERT_TRUE(f.run("selvaro:storage|read", "", ""));
  ASSERT_TRUE(f.run("selvaro:storage|set", "svo_v3", value)->ok);
  ASSERT_TRUE(f.run("selvaro:storage|set", "small", "Bình Sơn")->ok);

  auto all = f.run("selvaro:storage|read", "", "");
  ASSERT_TRUE(all && all->ok);
  const std::size_t line = all->payload.find('\n');
  // Items are sorted by key: "small" (8 units) comes first, and the long value carries a third
  // element, true, and contributes no text.
  EXPECT_EQ(nlohmann::json::parse(all->payload.substr(0, line))["items"],
            nlohmann::json::parse("[[\"small\", 8], [\"svo_v3\", " + std::to_string(units) + ", true]]"));
  // Only the small value's text follows the head line.
  EXPECT_EQ(all->payload.substr(line + 1), "Bình Sơn");

  std::string read;
  std::uint64_t from = 0;
  int pieces = 0;
  // Each answer gives the total length and the units in this piece; advancing "from" by those
  // units starts the next read at the first character not yet returned.
  while (from < units) {
    auto answer = f.run("selvaro:storage|read", "svo_v3", "", {{"storage-from", std::to_string(from)}});
    ASSERT_TRUE(answer && answer->ok) << from;
    const std::size_t end = answer->payload.find('\n');
    const auto head = nlohmann::json::parse(answer->payload.substr(0, end));
    const std::string piece = answer->payload.substr(end + 1);
    ASSERT_EQ(head["length"], units);
    ASSERT_EQ(head["units"], fw::utf16_length(piece)) << "a piece ends where a character ends";
    ASSERT_GT(piece.size(), 0u);
    read += piece;
    from += head["units"].get<std::uint64_t>();
    ++pieces;
  }
  EXPECT_EQ(read, value);
  EXPECT_GE(pieces, 3);

  // Code unit 29 is the second half of the first emoji's pair.
  ASSERT_EQ(fw::utf16_length("\"ten_dn\":\"Công ty Ánh Dương "), 28u);
  // Offset 29 falls inside a surrogate pair and units+1 lies past the end, so both reads are
  // refused.
  for (const std::uint64_t wrong : {std::uint64_t{29}, units + 1}) {
    auto answer = f.run("selvaro:storage|read", "svo_v3", "", {{"storage-from", std::to_string(wrong)}});
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok) << wrong;
  }
}

// Names outside the storage commands are declined, including one that uses the storage prefix with
// an unknown verb.
TEST(StorageCommands, OtherNamesAreLeftToTheApplication) {
  Fixture f;
  EXPECT_FALSE(f.run("get_app_version", "", ""));
  EXPECT_FALSE(f.run("plugin:fs|write_file", "", ""));
  EXPECT_FALSE(f.run("selvaro:storage|drop", "", ""));
}

// The byte 0xFF is not valid UTF-8 and is stored as U+FFFD (EF BF BD), as a standard UTF-8 decoder
// replaces it.
TEST(StorageCommands, BytesThatAreNotUtf8AreStoredAsTheEngineWouldDecodeThem) {
  Fixture f;
  auto set = f.run("selvaro:storage|set", "k", std::string("a\xff" "b"));
  ASSERT_TRUE(set && set->ok);
  auto read = f.run("selvaro:storage|read", "", "");
  ASSERT_TRUE(read && read->ok);
  EXPECT_EQ(read_back(read->payload)["items"]["k"], "a\xEF\xBF\xBD" "b");
}

TEST(StorageCommands, ASpliceChangesOnlyTheSpanItNames) {
  Fixture f;
  ASSERT_TRUE(f.run("selvaro:storage|read", "", ""));
  auto set = f.run("selvaro:storage|set", "svo_v3", R"({"ho_so":[{"ten_dn":"Ánh Dương"}]})");
  ASSERT_TRUE(set && set->ok) << (set ? set->payload : "");
  // "Ánh" starts at 21 and is 3 code units long; the value is 34 long.
  auto splice = f.run("selvaro:storage|splice", "svo_v3", "Bình", {{"storage-length", "34"}, {"storage-spans", "21:3:4"}});
  ASSERT_TRUE(splice && splice->ok) << (splice ? splice->payload : "");
  // After the first splice the value is 34−3+4=35 units long, so a splice that still states 34 is
  // refused as out of step and changes nothing.
  auto stale = f.run("selvaro:storage|splice", "svo_v3", "x", {{"storage-length", "34"}, {"storage-spans", "0:0:1"}});
  ASSERT_TRUE(stale && !stale->ok);
  EXPECT_TRUE(stale->payload.starts_with("storage-out-of-step"));
  auto read = f.run("selvaro:storage|read", "", "");
  ASSERT_TRUE(read && read->ok);
  EXPECT_EQ(read_back(read->payload)["items"]["svo_v3"], R"({"ho_so":[{"ten_dn":"Bình Dương"}]})");
}
