#include "framework/storage/storage_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

struct Answer {
  bool ok = false;
  std::string payload;
};

struct Fixture {
  fs::path folder;
  std::optional<fw::PageStore> store;
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "selvaro-store-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    store.emplace(folder / "local-storage.json");
  }
  ~Fixture() {
    store.reset();
    fs::remove_all(folder);
  }

  // Runs one command; answers nullopt when it is not a storage command.
  std::optional<Answer> run(const std::string& name, const std::string& key_header, const std::string& body) {
    fw::Command call;
    call.name = name;
    if (!key_header.empty()) call.headers["storage-key"] = key_header;
    call.body.assign(body.begin(), body.end());
    call.has_raw_body = true;
    auto answer = std::make_shared<Answer>();
    fw::Responder responder([answer](bool ok, std::string payload) { *answer = {ok, std::move(payload)}; });
    if (!fw::handle_storage_command(*store, call, responder)) return std::nullopt;
    return *answer;
  }
};

}  // namespace

TEST(StorageCommands, AValueSetUnderAnEncodedKeyIsReadBack) {
  Fixture f;
  auto first = f.run("selvaro:storage|read", "", "");
  ASSERT_TRUE(first && first->ok);
  EXPECT_EQ(nlohmann::json::parse(first->payload), nlohmann::json::parse(R"({"items":null})"));

  auto set = f.run("selvaro:storage|set", "svo_v3%20m%E1%BB%9Bi", "{\"ho_so\":[{\"ten_dn\":\"Công ty Ánh Dương\"}]}");
  ASSERT_TRUE(set && set->ok) << (set ? set->payload : "");
  auto read = f.run("selvaro:storage|read", "", "");
  ASSERT_TRUE(read && read->ok);
  EXPECT_EQ(nlohmann::json::parse(read->payload)["items"]["svo_v3 mới"], "{\"ho_so\":[{\"ten_dn\":\"Công ty Ánh Dương\"}]}");
}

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
  };
  for (const Case& c : cases) {
    Fixture f;
    auto answer = f.run(c.name, c.key, c.body);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_FALSE(answer->ok) << c.name;
    EXPECT_EQ(answer->payload, c.error) << c.name;
  }
}

TEST(StorageCommands, OtherNamesAreLeftToTheApplication) {
  Fixture f;
  EXPECT_FALSE(f.run("get_app_version", "", ""));
  EXPECT_FALSE(f.run("plugin:fs|write_file", "", ""));
  EXPECT_FALSE(f.run("selvaro:storage|drop", "", ""));
}

TEST(StorageCommands, BytesThatAreNotUtf8AreStoredAsTheEngineWouldDecodeThem) {
  Fixture f;
  auto set = f.run("selvaro:storage|set", "k", std::string("a\xff" "b"));
  ASSERT_TRUE(set && set->ok);
  auto read = f.run("selvaro:storage|read", "", "");
  ASSERT_TRUE(read && read->ok);
  EXPECT_EQ(nlohmann::json::parse(read->payload)["items"]["k"], "a\xEF\xBF\xBD" "b");
}
