// The command bridge: the run key first, then the grants against the page's
// real origin, then routing to services and the application's handler.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/assets/asset_path.h"
#include "framework/bridge/command_bridge.h"
#include "framework/manifest.h"
#include "src/handle_command.h"

namespace {

constexpr const char* kKey = "00112233445566778899aabbccddeeff";

class RecordingService final : public fw::Service {
 public:
  explicit RecordingService(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  fw::Status initialize(const nlohmann::json*, fw::ServiceHost&) override { return fw::ok_status(); }
  bool handle(std::string_view command, fw::Command& call, const fw::Responder& responder) override {
    if (command != "message" && command != "write_file") return false;
    calls.push_back(std::string(command));
    last = call;
    responder.resolve("done");
    return true;
  }
  std::vector<std::string> calls;
  fw::Command last;

 private:
  std::string name_;
};

struct Sent {
  fw::DispatchOutcome outcome;
  std::optional<fw::BridgeReply> reply;
};

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest()
      : dialog_("dialog"),
        fs_("fs"),
        bridge_({kKey, "selvaro://localhost", "selvaro-ipc://localhost"}, {&dialog_, &fs_},
                &selvaro::handle_command, &app_, [](std::function<void()> task) { task(); }) {
    app_.manifest = &manifest_;
    manifest_.config.identity.version = "0.1.2";
  }

  fw::BridgeRequest request(const std::string& name, std::string body = "{}") {
    fw::BridgeRequest r;
    r.url = "selvaro-ipc://localhost/" + encode(name);
    r.method = "POST";
    r.headers = {{"selvaro-invoke-key", kKey}, {"origin", "selvaro://localhost"},
                 {"content-type", "application/json"}};
    r.body.assign(body.begin(), body.end());
    r.page_url = "selvaro://localhost/";
    r.window_label = "main";
    r.webview_label = "main";
    return r;
  }

  Sent send(fw::BridgeRequest r) {
    Sent sent{fw::DispatchOutcome::routed, std::nullopt};
    sent.outcome = bridge_.dispatch(std::move(r), [&sent](fw::BridgeReply reply) { sent.reply = reply; });
    return sent;
  }

  static std::string encode(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
      if (std::isalnum(c) || c == '_' || c == '-') {
        out += static_cast<char>(c);
      } else {
        char buffer[4];
        std::snprintf(buffer, sizeof buffer, "%%%02X", c);
        out += buffer;
      }
    }
    return out;
  }

  fw::Manifest manifest_;
  fw::AppContext app_;
  RecordingService dialog_;
  RecordingService fs_;
  fw::CommandBridge bridge_;
};

TEST_F(BridgeTest, AWrongOrMissingKeyRunsNothingAndAnswersNothing) {
  for (const char* key : {"", "00112233445566778899aabbccddeefe", "00112233445566778899aabbccddeeff0",
                          "00112233445566778899AABBCCDDEEFF"}) {
    fw::BridgeRequest r = request("plugin:dialog|message", R"({"message":"x","buttons":"OkCancel"})");
    if (*key) {
      r.headers["selvaro-invoke-key"] = key;
    } else {
      r.headers.erase("selvaro-invoke-key");
    }
    const Sent sent = send(r);
    EXPECT_EQ(sent.outcome, fw::DispatchOutcome::dropped) << key;
    EXPECT_FALSE(sent.reply.has_value()) << key;
  }
  EXPECT_TRUE(dialog_.calls.empty());
}

TEST_F(BridgeTest, RefusalsAndNotFoundTexts) {
  const struct {
    const char* name;
    const char* page_url;
    const char* origin;
    const char* window;
    int status;
    const char* body;
  } cases[] = {
      {"get_app_version", "selvaro://localhost/", "selvaro://localhost", "main", 200, "\"0.1.2\""},
      {"get_app_version", "selvaro://localhost/index.html?x#y", "selvaro://localhost", "main", 200, "\"0.1.2\""},
      {"get_app_version", "http://127.0.0.1:8000/", "http://127.0.0.1:8000", "main", 400,
       "Command get_app_version not allowed by ACL"},
      // The view already shows our page, but the request came from another origin.
      {"get_app_version", "selvaro://localhost/", "http://127.0.0.1:8000", "main", 400,
       "Command get_app_version not allowed by ACL"},
      {"get_app_version", "selvaro://localhost.evil/", "selvaro://localhost.evil", "main", 400,
       "Command get_app_version not allowed by ACL"},
      {"plugin:dialog|message", "http://127.0.0.1:8000/", "http://127.0.0.1:8000", "main", 400,
       "Command plugin:dialog|message not allowed by ACL"},
      {"plugin:fs|stat", "selvaro://localhost/", "selvaro://localhost", "main", 400,
       "Command plugin:fs|stat not allowed by ACL"},
      {"plugin:fs|read", "selvaro://localhost/", "selvaro://localhost", "main", 400,
       "Command plugin:fs|read not allowed by ACL"},
      {"plugin:dialog|message", "selvaro://localhost/", "selvaro://localhost", "mainx", 400,
       "Command plugin:dialog|message not allowed by ACL"},
      // Granted, but no service of that name is registered here.
      {"plugin:updater|check", "selvaro://localhost/", "selvaro://localhost", "main", 400, "Command check not found"},
      // Granted, the service exists, the command does not.
      {"plugin:fs|read_file", "selvaro://localhost/", "selvaro://localhost", "main", 400,
       "Command read_file not found"},
      {"no_such_command", "selvaro://localhost/", "selvaro://localhost", "main", 400,
       "Command no_such_command not found"},
  };
  for (const auto& c : cases) {
    fw::BridgeRequest r = request(c.name);
    r.page_url = c.page_url;
    r.headers["origin"] = c.origin;
    r.window_label = c.window;
    r.webview_label = c.window;
    const Sent sent = send(r);
    ASSERT_TRUE(sent.reply.has_value()) << c.name;
    EXPECT_EQ(sent.reply->status, c.status) << c.name << " from " << c.page_url;
    EXPECT_EQ(sent.reply->body, c.body) << c.name << " from " << c.page_url;
    EXPECT_EQ(sent.reply->headers.at("Access-Control-Allow-Origin"), c.origin);
  }
  EXPECT_TRUE(dialog_.calls.empty());
  EXPECT_TRUE(fs_.calls.empty());
}

TEST_F(BridgeTest, GrantedCommandsReachTheirServiceWithArgumentsOrRawBody) {
  const Sent message = send(request("plugin:dialog|message", R"({"message":"Xóa?","buttons":"OkCancel"})"));
  ASSERT_TRUE(message.reply.has_value());
  EXPECT_EQ(message.reply->status, 200);
  EXPECT_EQ(message.reply->body, "\"done\"");
  ASSERT_EQ(dialog_.calls, std::vector<std::string>{"message"});
  EXPECT_EQ(dialog_.last.args.at("message"), "Xóa?");
  EXPECT_FALSE(dialog_.last.has_raw_body);

  fw::BridgeRequest write = request("plugin:fs|write_file", std::string("\x00\xff\x01", 3));
  write.headers["content-type"] = "application/octet-stream";
  write.headers["path"] = "%2Ftmp%2Fa%20b.docx";
  const Sent written = send(write);
  ASSERT_TRUE(written.reply.has_value());
  EXPECT_EQ(written.reply->status, 200);
  ASSERT_EQ(fs_.calls, std::vector<std::string>{"write_file"});
  EXPECT_TRUE(fs_.last.has_raw_body);
  EXPECT_EQ(fs_.last.body, (std::vector<std::uint8_t>{0x00, 0xff, 0x01}));
  EXPECT_EQ(fs_.last.headers.at("path"), "%2Ftmp%2Fa%20b.docx");
  EXPECT_EQ(fs_.last.headers.count("selvaro-invoke-key"), 0u);
  EXPECT_EQ(fs_.last.window_label, "main");
}

TEST_F(BridgeTest, MalformedJsonArgumentsAreRejectedBeforeTheService) {
  const Sent sent = send(request("plugin:dialog|message", "{not json"));
  ASSERT_TRUE(sent.reply.has_value());
  EXPECT_EQ(sent.reply->status, 400);
  EXPECT_TRUE(dialog_.calls.empty());
}

}  // namespace
