// No page input ends the process: every command the page can call, given
// malformed options, answers with a text, and a picked path that is not UTF-8
// is refused with a text instead of breaking the answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/access/file_scope.h"
#include "framework/bridge/command_bridge.h"
#include "framework/dialog_host.h"
#include "framework/manifest.h"
#include "framework/services/dialog_service.h"
#include "framework/services/fs_service.h"
#include "framework/services/process_service.h"
#include "framework/services/updater_service.h"
#include "src/handle_command.h"

namespace {

namespace fs = std::filesystem;
// The invoke key the bridge is built with. Every request sends it back in the selvaro-invoke-key
// header.
constexpr const char* kKey = "00112233445566778899aabbccddeeff";

// Dialogs that answer at once with a folder of Latin-1 names.
class LatinOneDialogs final : public fw::DialogHost {
 public:
  // Each dialog completes synchronously with picked, so a command's answer arrives before dispatch
  // returns.
  void show_save_dialog(const fw::SaveDialogRequest&, std::function<void(std::optional<fs::path>)> done) override {
    done(picked);
  }
  void show_open_dialog(const fw::OpenDialogRequest&, std::function<void(std::vector<fs::path>)> done) override {
    done({picked});
  }
  void show_message(const fw::MessageRequest&, std::function<void(std::string)> done) override { done("Ok"); }
  // The bytes in the name are not valid UTF-8, which both dialog commands must refuse.
  fs::path picked = "/home/thanh-tra/H\xf4 s\xa1/bi\xean_ban.docx";
};

// Runs main-thread tasks inline and records end_process instead of exiting, so the test can show
// that no command ended the process.
class Host final : public fw::ServiceHost {
 public:
  // FileScope starts from empty AppFolders. The manifest gets an identifier and a package version
  // parsed from text.
  Host() : scope_(fw::AppFolders{}) {
    manifest_.config.identity.identifier = "test.selvaro.malformed";
    manifest_.package.version = *fw::parse_semantic_version("0.1.2");
  }
  const fw::Manifest& manifest() const override { return manifest_; }
  fw::DialogHost& dialogs() override { return dialogs_; }
  fw::FileScope& file_scope() override { return scope_; }
  void run_on_main(std::function<void()> task) override { task(); }
  void end_process(int status) override { ended = status; }
  fw::Manifest manifest_;
  LatinOneDialogs dialogs_;
  fw::FileScope scope_;
  std::optional<int> ended;
};

// A service named menu that throws on every command, so the test can see the bridge turn the
// exception into a rejection.
class ThrowingService final : public fw::Service {
 public:
  std::string_view name() const override { return "menu"; }
  fw::Status initialize(const nlohmann::json*, fw::ServiceHost&) override { return fw::ok_status(); }
  bool handle(std::string_view, fw::Command&, const fw::Responder&) override {
    throw std::runtime_error("unexpected input");
  }
};

class MalformedCommands : public ::testing::Test {
 protected:
  // The bridge gets the key, the page origin, the IPC origin, five services, handle_command for
  // app commands, the app context and an inline runner. Members construct in declaration order, so
  // bridge_ comes last and everything it points to already exists.
  MalformedCommands()
      : bridge_({kKey, "selvaro://localhost", "selvaro-ipc://localhost"},
                {&updater_, &process_, &dialog_, &fs_, &throwing_}, &selvaro::handle_command, &app_,
                [](std::function<void()> task) { task(); }) {
    // The app context points at the host's manifest, whose identity version 0.1.2 is what
    // get_app_version answers.
    app_.manifest = &host_.manifest_;
    host_.manifest_.config.identity.version = "0.1.2";
    // The updater gets one endpoint on port 9 and an empty pubkey. With no key, the updater
    // commands must answer the not-configured text without reaching the feed.
    const nlohmann::json updater_settings = {{"endpoints", {"https://127.0.0.1:9/updates/latest.json"}},
                                             {"pubkey", ""}};
    EXPECT_TRUE(updater_.initialize(&updater_settings, host_).ok());
    EXPECT_TRUE(process_.initialize(nullptr, host_).ok());
    EXPECT_TRUE(dialog_.initialize(nullptr, host_).ok());
    EXPECT_TRUE(fs_.initialize(nullptr, host_).ok());
  }

  // The answer: status 200 with JSON, or 400 with the rejection text.
  std::optional<fw::BridgeReply> send(const std::string& name, const std::string& body,
                                      std::map<std::string, std::string> headers = {}) {
    fw::BridgeRequest r;
    r.url = "selvaro-ipc://localhost/" + name;
    // The pipe in names such as plugin:dialog|open becomes %7C. Each search restarts from the
    // beginning, and the loop ends because each replacement removes one pipe.
    for (std::size_t at = r.url.find('|'); at != std::string::npos; at = r.url.find('|')) r.url.replace(at, 1, "%7C");
    r.method = "POST";
    r.headers = {{"selvaro-invoke-key", kKey}, {"origin", "selvaro://localhost"}};
    // content-type defaults to JSON unless the caller gives one. The next loop copies the caller's
    // other headers, such as path and options for raw bodies.
    r.headers["content-type"] = headers.count("content-type") ? headers["content-type"] : "application/json";
    for (const auto& [header, value] : headers) r.headers[header] = value;
    r.body.assign(body.begin(), body.end());
    r.page_url = "selvaro://localhost/";
    r.window_label = "main";
    r.webview_label = "main";
    std::optional<fw::BridgeReply> reply;
    // The callback only stores the answer. Since every service here finishes inline, an empty
    // result means the command did not answer at once.
    bridge_.dispatch(std::move(r), [&reply](fw::BridgeReply answer) { reply = answer; });
    return reply;
  }

  Host host_;
  fw::AppContext app_;
  fw::UpdaterService updater_;
  fw::ProcessService process_;
  fw::DialogService dialog_;
  fw::FsService fs_;
  ThrowingService throwing_;
  fw::CommandBridge bridge_;
};

TEST_F(MalformedCommands, EveryCommandThePageCanCallRejectsMalformedOptionsWithAText) {
  struct Case {
    const char* name;
    const char* body;
    std::map<std::string, std::string> headers;
  };
  // Each row puts a value of the wrong type or form in one option, or sends a raw write without
  // the path header, with bad options, or with a JSON body where bytes are expected. The menu row
  // reaches the throwing service.
  const Case cases[] = {
      {"plugin:dialog|open", R"({"options":{"multiple":"yes"}})", {}},
      {"plugin:dialog|open", R"({"options":{"directory":1}})", {}},
      {"plugin:dialog|open", R"({"options":{"title":["x"]}})", {}},
      {"plugin:dialog|open", R"({"options":{"filters":{"name":"JSON"}}})", {}},
      {"plugin:dialog|save", R"({"options":{"defaultPath":42}})", {}},
      {"plugin:dialog|save", R"({"options":{"filters":[{"name":"DOCX","extensions":"docx"}]}})", {}},
      {"plugin:dialog|save", R"({"options":{"filters":[{"name":"DOCX","extensions":[1]}]}})", {}},
      {"plugin:dialog|message", R"({"message":["Xóa hồ sơ?"],"buttons":"OkCancel"})", {}},
      {"plugin:dialog|message", R"({"message":"Xóa hồ sơ?","buttons":"Có/Không"})", {}},
      {"plugin:dialog|message", R"({"message":"Xóa hồ sơ?","kind":7})", {}},
      {"plugin:fs|write_file", "PK", {{"content-type", "application/octet-stream"}}},
      {"plugin:fs|write_file", "PK",
       {{"content-type", "application/octet-stream"}, {"path", "%2Ftmp%2Fx.docx"}, {"options", "{\"mode\":\"rw\"}"}}},
      {"plugin:fs|write_file", R"({"path":"/tmp/x"})", {{"path", "%2Ftmp%2Fx.docx"}}},
      {"plugin:process|exit", R"({"code":"một"})", {}},
      {"plugin:process|exit", R"({"code":1.5})", {}},
      {"plugin:updater|check", R"({"timeout":"x"})", {}},
      {"plugin:updater|download_and_install", R"({"rid":"1","restartAfterInstall":"yes"})", {}},
      {"plugin:menu|new", R"({"items":[]})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.body);
    std::optional<fw::BridgeReply> reply = send(c.name, c.body, c.headers);
    ASSERT_TRUE(reply.has_value()) << "answered at once";
    EXPECT_EQ(reply->status, 400);
    EXPECT_FALSE(reply->body.empty());
  }
  // The exit rows with a text or fractional code must be rejected before reaching end_process.
  EXPECT_EQ(host_.ended, std::nullopt) << "nothing ended the process";
  // Arguments the version command does not take are ignored.
  std::optional<fw::BridgeReply> version = send("get_app_version", R"({"x":[1,{"y":null}]})");
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->body, "\"0.1.2\"");
}

TEST_F(MalformedCommands, AnExceptionInAServiceBecomesTheRejectionText) {
  std::optional<fw::BridgeReply> reply = send("plugin:menu|new", "{}");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 400);
  // The text is command, then the command name, then failed:, then the exception's message.
  EXPECT_EQ(reply->body, "command plugin:menu|new failed: unexpected input");
}

TEST_F(MalformedCommands, APickedPathThatIsNotUtf8IsRefusedWithATextAndNotAllowed) {
  for (const char* name : {"plugin:dialog|save", "plugin:dialog|open"}) {
    SCOPED_TRACE(name);
    // An empty body lets each dialog return the non-UTF-8 path from LatinOneDialogs.
    std::optional<fw::BridgeReply> reply = send(name, "{}");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 400);
    EXPECT_TRUE(reply->body.starts_with("Đường dẫn đã chọn có tên không phải UTF-8")) << reply->body;
    // Each invalid byte is expected to appear as EF BF BD, the UTF-8 form of the Unicode
    // replacement character.
    EXPECT_NE(reply->body.find("H\xef\xbf\xbd s\xef\xbf\xbd"), std::string::npos) << "the name is shown repaired";
  }
  // The refused path must not have been added to the file scope.
  EXPECT_FALSE(host_.scope_.allows(host_.dialogs_.picked));
}

TEST_F(MalformedCommands, WithoutAPublicKeyUpdatesAreNotConfiguredAndNothingIsOffered) {
  for (const char* name : {"plugin:updater|check", "plugin:updater|download_and_install"}) {
    SCOPED_TRACE(name);
    // rid and restartAfterInstall have valid types here, so the not-configured text comes from the
    // empty key and not from the options.
    std::optional<fw::BridgeReply> reply = send(name, R"({"rid":1,"restartAfterInstall":true})");
    ASSERT_TRUE(reply.has_value()) << "answered at once, without asking the feed";
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(reply->body, fw::kUpdatesNotConfiguredText);
  }
}

}  // namespace
