// The updater service end to end: selvaro-docsvc serves an update feed over
// HTTPS with certificates made for the test, the service checks it, downloads
// and verifies the package and starts it as the installer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <thread>

#include "framework/access/file_scope.h"
#include "framework/dialog_host.h"
#include "framework/manifest.h"
#include "framework/services/updater/update_freshness.h"
#include "framework/services/updater_service.h"
#include "framework/services/updater/update_fetch.h"
#include "minisign_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_text(const fs::path& path, const std::string& text) {
  // The parent folders are made first, so a caller can write into a tree that does not exist yet;
  // binary mode leaves the bytes unchanged.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
  // A missing or unreadable file reads as an empty string, which the polling loops below rely on
  // while a file is not there yet.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void make_certificate(const fs::path& dir, const std::string& name, const std::string& alt_name) {
  const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                              "-subj /CN=selvaro-test -addext subjectAltName=" + alt_name +
                              " -keyout " + (dir / (name + ".key")).string() +
                              " -out " + (dir / (name + ".pem")).string() + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make the test certificate";
}

// One selvaro-docsvc serving `feed` over HTTPS on a free loopback port.
struct FeedServer {
  // `pid` is -1 while no server runs; `port` stays 0 until the server's log announces one.
  pid_t pid = -1;
  int port = 0;

  void start(const fs::path& dir, const fs::path& feed, const std::string& cert) {
    const fs::path log = dir / (cert + ".log");
    // In the child, stderr goes to a log per certificate; port 0 lets the system pick a free port,
    // which the server then reports in that log.
    pid = fork();
    if (pid == 0) {
      const std::string data = (dir / (cert + "-data")).string();
      const std::string cert_file = (dir / (cert + ".pem")).string();
      const std::string key_file = (dir / (cert + ".key")).string();
      freopen(log.c_str(), "w", stderr);
      execl(SELVARO_DOCSVC_PATH, SELVARO_DOCSVC_PATH, "--listen", "127.0.0.1:0", "--data", data.c_str(),
            "--updates", feed.c_str(), "--tls-cert", cert_file.c_str(), "--tls-key", key_file.c_str(),
            "--verbose", static_cast<char*>(nullptr));
      // Reached only when exec fails; _exit ends the child without running the test process's exit
      // handlers.
      _exit(127);
    }
    const std::regex serving(R"(serving on https://127\.0\.0\.1:(\d+))");
    // The parent polls the log up to 200 times at 25 ms, about 5 s; if no port shows up, it stays
    // 0 and each test's SetUp fails with the log text.
    for (int i = 0; i < 200 && port == 0; ++i) {
      std::smatch match;
      const std::string text = read_text(log);
      if (std::regex_search(text, match, serving)) port = std::stoi(match[1]);
      else std::this_thread::sleep_for(25ms);
    }
  }
  void stop() {
    // Stopping twice is harmless: after the reap `pid` is -1, and the guard returns at once.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// A dialog host that cancels everything at once, so no update path can wait on a user: no save
// path, no opened files, and every message answered "Cancel".
class NoDialogs final : public fw::DialogHost {
 public:
  void show_save_dialog(const fw::SaveDialogRequest&, std::function<void(std::optional<fs::path>)> done) override {
    done(std::nullopt);
  }
  void show_open_dialog(const fw::OpenDialogRequest&, std::function<void(std::vector<fs::path>)> done) override {
    done({});
  }
  void show_message(const fw::MessageRequest&, std::function<void(std::string)> done) override { done("Cancel"); }
};

// The identifier and version 0.1.2 are what the feed's versions are compared against: 0.1.2 is no
// update, while 0.2.0 and 9.9.9 are newer.
class TestHost final : public fw::ServiceHost {
 public:
  TestHost() : scope_(fw::AppFolders{}) {
    manifest_.config.identity.identifier = "test.selvaro.updates";
    manifest_.package.version = *fw::parse_semantic_version("0.1.2");
  }
  const fw::Manifest& manifest() const override { return manifest_; }
  fw::DialogHost& dialogs() override { return dialogs_; }
  fw::FileScope& file_scope() override { return scope_; }
  // Work meant for the main thread runs inline on the calling thread.
  void run_on_main(std::function<void()> task) override { task(); }
  // A promise can be set only once, so one host records one ending; a test that ends the process
  // uses its own fixture's host.
  void end_process(int status) override { ended_.set_value(status); }
  // The status the process was ended with, or -1 when it was not ended in time.
  int ended_with(std::chrono::milliseconds wait) {
    // The shared future lets this be asked repeatedly; -1 means no ending arrived within `wait`.
    return ended_future_.wait_for(wait) == std::future_status::ready ? ended_future_.get() : -1;
  }

 private:
  fw::Manifest manifest_;
  NoDialogs dialogs_;
  fw::FileScope scope_;
  std::promise<int> ended_;
  std::shared_future<int> ended_future_ = ended_.get_future().share();
};

struct Answer {
  bool ok = false;
  std::string payload;
};

// Sends one command and waits for the page's answer (nullopt: none in time).
std::optional<Answer> call(fw::UpdaterService& service, const std::string& command, nlohmann::json args,
                           std::chrono::milliseconds wait = 10s) {
  // The promise lives in a shared pointer held by the responder, so an answer that arrives after
  // the wait has given up still has somewhere to go.
  auto answered = std::make_shared<std::promise<Answer>>();
  auto future = answered->get_future();
  fw::Responder responder([answered](bool ok, std::string payload) { answered->set_value({ok, payload}); });
  fw::Command cmd;
  // The command's name carries the plugin prefix, while `handle` is also given the bare command
  // name.
  cmd.name = "plugin:updater|" + command;
  cmd.args = std::move(args);
  // `handle` returning true only says the command was taken; its answer comes through the
  // responder, possibly later.
  EXPECT_TRUE(service.handle(command, cmd, responder));
  if (future.wait_for(wait) != std::future_status::ready) return std::nullopt;
  return future.get();
}

class UpdaterOverHttps : public ::testing::Test {
 protected:
  // One temporary folder, two certificates, two servers serving the same feed folder, and one
  // signing key are shared by the whole suite; they are heap objects so that they can be made here
  // and freed in TearDownTestSuite.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/updates-e2e-XXXXXX";
    dir_ = new fs::path(mkdtemp(pattern));
    make_certificate(*dir_, "loopback", "IP:127.0.0.1");
    make_certificate(*dir_, "elsewhere", "DNS:updates.elsewhere.example");
    fs::create_directories(*dir_ / "feed");
    server_ = new FeedServer;
    server_->start(*dir_, *dir_ / "feed", "loopback");
    other_host_ = new FeedServer;
    other_host_->start(*dir_, *dir_ / "feed", "elsewhere");
    key_ = new updates_test::SigningKey(updates_test::make_signing_key());
  }
  static void TearDownTestSuite() {
    // The servers are stopped before their folder is removed, since they write their logs into it.
    server_->stop();
    other_host_->stop();
    fs::remove_all(*dir_);
    delete server_;
    delete other_host_;
    delete dir_;
    delete key_;
  }

  void SetUp() override {
    // Fails every test with the server's log when the loopback server never reported its port.
    ASSERT_NE(server_->port, 0) << "selvaro-docsvc did not start: " << read_text(*dir_ / "loopback.log");
    // Each test gets a cache folder named after itself, and XDG_CACHE_HOME points there, so
    // anything the service places under the cache lands inside it.
    cache_ = *dir_ / ("cache-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
    marker_ = *dir_ / "installer-ran.txt";
    // A marker left by an earlier test must not count as this test's installer running.
    fs::remove(marker_);
  }

  // The install's record and the installer's folder stay inside the test's folder.
  fw::UpdaterPlaces places() const {
    fw::UpdaterPlaces places;
    // The state file, installer folder and log file are all placed under this test's cache folder.
    places.state_file = cache_ / "data" / "update-state.json";
    places.temp_folder = cache_ / "tmp";
    places.log_file = cache_ / "state" / "update.log";
    return places;
  }

  // The feed prefix on the loopback address; manifest and package URLs are built on it.
  std::string base(int port) const { return "https://127.0.0.1:" + std::to_string(port) + "/updates/"; }

  // The installer of the feed: says it ran, records its arguments, then
  // renames the record into place so that a present marker is complete.
  std::string installer() const {
    // The `mv` is what makes a present marker complete; the line on stderr is what the update log
    // must later hold.
    return "#!/bin/sh\necho installer ran >&2\nprintf '%s\\n' \"$@\" > '" + marker_.string() + ".tmp'\nmv '" +
           marker_.string() + ".tmp' '" + marker_.string() + "'\n";
  }

  // Overwrites the shared feed's package and latest.json, so each call replaces what earlier tests
  // published; the manifest has only the "linux-x86_64" key, and its signature is the base64 of
  // the whole signature file.
  void publish(const std::string& version, const std::string& package, const std::string& signature_file) {
    write_text(*dir_ / "feed" / "pkg" / "selvaro.run", package);
    const nlohmann::json manifest = {
        {"version", version},
        {"notes", "Bản sửa lỗi"},
        {"pub_date", "2026-12-16T10:00:00Z"},
        {"platforms",
         {{"linux-x86_64", {{"url", base(server_->port) + "pkg/selvaro.run"},
                            {"signature", updates_test::base64(signature_file)}}}}}};
    write_text(*dir_ / "feed" / "latest.json", manifest.dump());
  }

  nlohmann::json settings(int port, const std::string& path = "latest.json") const {
    // One endpoint and the public key file in base64, the same form the download tests pass as the
    // key.
    return {{"endpoints", {base(port) + path}},
            {"pubkey", updates_test::base64(updates_test::public_key_file(*key_))}};
  }

  static fs::path* dir_;
  static FeedServer* server_;
  static FeedServer* other_host_;
  static updates_test::SigningKey* key_;
  fs::path cache_;
  fs::path marker_;
  // A new host for each test, so each has its own single-use ending.
  TestHost host_;
};

fs::path* UpdaterOverHttps::dir_ = nullptr;
FeedServer* UpdaterOverHttps::server_ = nullptr;
FeedServer* UpdaterOverHttps::other_host_ = nullptr;
updates_test::SigningKey* UpdaterOverHttps::key_ = nullptr;

TEST_F(UpdaterOverHttps, ChecksDownloadsVerifiesAndStartsTheInstaller) {
  publish("0.2.0", installer(), updates_test::signature_file(*key_, installer()));
  // The transport trusts the loopback certificate as its authority; `places()` keeps every written
  // file in this test's cache folder.
  fw::UpdaterService service(fw::UpdaterTransport{(*dir_ / "loopback.pem").string(), {}}, places());
  const nlohmann::json section = settings(server_->port);
  ASSERT_TRUE(service.initialize(&section, host_).ok());

  std::optional<Answer> checked = call(service, "check", nlohmann::json::object());
  ASSERT_TRUE(checked.has_value());
  ASSERT_TRUE(checked->ok) << checked->payload;
  const nlohmann::json update = nlohmann::json::parse(checked->payload);
  EXPECT_EQ(update["version"], "0.2.0");
  EXPECT_EQ(update["currentVersion"], "0.1.2");
  EXPECT_EQ(update["body"], "Bản sửa lỗi");
  EXPECT_EQ(update["date"], "2026-12-16T10:00:00Z");
  // `rid` is the handle of the found update that the install command has to name.
  ASSERT_TRUE(update["rid"].is_number_unsigned());

  // The process ends once the installer runs; the page gets no answer.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  fw::Command install;
  install.name = "plugin:updater|download_and_install";
  install.args = {{"rid", update["rid"]}, {"restartAfterInstall", true}};
  ASSERT_TRUE(service.handle("download_and_install", install,
                             fw::Responder([answered](bool, std::string) { *answered = true; })));
  // The ending with status 0 stands for the process quitting to let the installer run; the
  // responder is never called.
  EXPECT_EQ(host_.ended_with(10s), 0);
  EXPECT_FALSE(*answered);
  // Waits up to about 5 s for the installer, which runs on its own, to write its marker.
  for (int i = 0; i < 200 && !fs::exists(marker_); ++i) std::this_thread::sleep_for(25ms);
  // The installer is asked to start the application again with this
  // process's own arguments (without the program path).
  const std::string cmdline = read_text("/proc/self/cmdline");
  std::string expected = "--update\n--restart\n--args\n";
  for (std::size_t at = cmdline.find('\0') + 1; at < cmdline.size();) {
    const std::size_t end = cmdline.find('\0', at);
    expected += cmdline.substr(at, end - at) + "\n";
    at = end + 1;
  }
  EXPECT_EQ(read_text(marker_), expected);
  // The feed saw the configured address as it is, then the package.
  const std::string log = read_text(*dir_ / "loopback.log");
  // The server's verbose log must show both requests answered with 200: first the manifest at its
  // configured path, then the package.
  EXPECT_NE(log.find(" GET /updates/latest.json 200 "), std::string::npos) << log;
  EXPECT_NE(log.find(" GET /updates/pkg/selvaro.run 200 "), std::string::npos) << log;
  // The installer went to a private folder outside the page's folders, and the
  // install is recorded against replays.
  EXPECT_FALSE(fs::exists(cache_ / "test.selvaro.updates" / "updates"));
  // Exactly one installer folder exists under the temporary folder, and the installer's stderr
  // line went to the update log.
  EXPECT_EQ(std::distance(fs::directory_iterator(cache_ / "tmp"), fs::directory_iterator()), 1);
  EXPECT_TRUE(fw::read_last_installed(cache_ / "data" / "update-state.json").has_value());
  EXPECT_EQ(read_text(cache_ / "state" / "update.log"), "installer ran\n");
}

TEST_F(UpdaterOverHttps, APackageThatMustNotBeInstalledIsNeitherWrittenNorStarted) {
  const updates_test::SigningKey other = updates_test::make_signing_key();
  updates_test::SignOptions old_release;
  old_release.trusted_comment = "timestamp:1700000000\tfile:selvaro-0.1.0.run";
  // The installer padded with 64 KiB, above the 16 KiB cap this row sets; both are signed by the
  // right key, so only the size refuses it.
  const std::string large = installer() + std::string(64 * 1024, '#');
  struct Row {
    const char* what;
    std::string offered;
    std::string package;
    std::string signature_file;
    // 0 keeps the build's own cap, so only the last row lowers it.
    std::size_t max_package_bytes;  // 0: the build setting
    const char* refusal;
  };
  const Row rows[] = {
      {"signed by another key", "0.2.0", installer(), updates_test::signature_file(other, installer()), 0,
       "another key"},
      {"an old release offered as a newer version", "9.9.9", installer(),
       updates_test::signature_file(*key_, installer(), old_release), 0, "Gói cập nhật bị từ chối: "},
      {"larger than the package cap", "0.2.0", large, updates_test::signature_file(*key_, large), 16 * 1024,
       "lớn hơn giới hạn 16384 byte"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row republishes the feed and uses a new service, so no state carries over between rows.
    publish(row.offered, row.package, row.signature_file);
    fw::UpdaterPlaces limits = places();
    limits.max_package_bytes = row.max_package_bytes;
    fw::UpdaterService service(fw::UpdaterTransport{(*dir_ / "loopback.pem").string(), {}}, limits);
    const nlohmann::json section = settings(server_->port);
    ASSERT_TRUE(service.initialize(&section, host_).ok());

    std::optional<Answer> checked = call(service, "check", nlohmann::json::object());
    ASSERT_TRUE(checked && checked->ok) << (checked ? checked->payload : "no answer");
    const nlohmann::json update = nlohmann::json::parse(checked->payload);
    std::optional<Answer> installed =
        call(service, "download_and_install", {{"rid", update["rid"]}, {"restartAfterInstall", true}});
    ASSERT_TRUE(installed.has_value());
    EXPECT_FALSE(installed->ok);
    EXPECT_NE(installed->payload.find(row.refusal), std::string::npos) << installed->payload;
    // 100 ms without an ending shows that the installer was not started.
    EXPECT_EQ(host_.ended_with(100ms), -1);
    // `cache_` must not exist at all, so a refused package leaves no installer folder, state file
    // or log behind.
    EXPECT_FALSE(fs::exists(cache_)) << "no installer folder and no install record";
    EXPECT_FALSE(fs::exists(marker_));
  }
}

// Checks the feed and installs what it offers; answers the page's refusal
// text, or nothing when the installer started (the process ended).
std::optional<std::string> check_and_install(fw::UpdaterService& service, TestHost& host) {
  // Returns the page's refusal text, a text naming a failed check, or nullopt once the process has
  // ended for the install.
  std::optional<Answer> checked = call(service, "check", nlohmann::json::object());
  if (!checked || !checked->ok) return "the check failed: " + (checked ? checked->payload : "no answer");
  const nlohmann::json update = nlohmann::json::parse(checked->payload);
  auto answered = std::make_shared<std::promise<Answer>>();
  auto future = answered->get_future();
  fw::Command install;
  install.name = "plugin:updater|download_and_install";
  // No restart is asked for here, unlike the end-to-end test.
  install.args = {{"rid", update["rid"]}, {"restartAfterInstall", false}};
  service.handle("download_and_install", install,
                 fw::Responder([answered](bool ok, std::string payload) { answered->set_value({ok, payload}); }));
  // Alternates a 25 ms wait for an answer with a 25 ms wait for the ending, up to 200 rounds
  // (about 10 s); once ended, ended_with returns 0 at once.
  for (int i = 0; i < 200; ++i) {
    if (future.wait_for(25ms) == std::future_status::ready) return future.get().payload;
    if (host.ended_with(25ms) == 0) return std::nullopt;
  }
  return "neither an answer nor an install";
}

TEST_F(UpdaterOverHttps, TheRecordLiesInTheStateFolderAndThePagesDataFolderIsNotRead) {
  const fs::path data_home = cache_ / "data-home";
  const fs::path state_home = cache_ / "state-home";
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  setenv("XDG_STATE_HOME", state_home.c_str(), 1);
  // What a page script can write with its file commands ($APPDATA/**): a
  // far-future time that would block every update.
  const fs::path page_written = data_home / "test.selvaro.updates" / "update-state.json";
  // A far-future signed time where a page can write; if the service read it, every later package
  // would be refused.
  write_text(page_written, R"({"installedSignedAt": 99999999999})");
  publish("0.2.0", installer(), updates_test::signature_file(*key_, installer()));
  fw::UpdaterPlaces defaults = places();
  // With no state file given, the service chooses its default location, which must be under
  // XDG_STATE_HOME and the identifier.
  defaults.state_file.clear();
  fw::UpdaterService service(fw::UpdaterTransport{(*dir_ / "loopback.pem").string(), {}}, defaults);
  const nlohmann::json section = settings(server_->port);
  ASSERT_TRUE(service.initialize(&section, host_).ok());

  const std::optional<std::string> refused = check_and_install(service, host_);
  // nullopt means the installer started, so the page's record was not read.
  EXPECT_EQ(refused, std::nullopt) << *refused;
  EXPECT_TRUE(fw::read_last_installed(state_home / "test.selvaro.updates" / "update-state.json").has_value());
  // The page's file is left exactly as it was.
  EXPECT_EQ(read_text(page_written), R"({"installedSignedAt": 99999999999})");
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_STATE_HOME");
}

// With a record that cannot be read, there is no last install to compare against, yet the build's
// own time must still refuse the old timestamp.
TEST_F(UpdaterOverHttps, AnUnreadableRecordStillRefusesAPackageSignedBeforeTheBuild) {
  updates_test::SignOptions old_release;
  old_release.trusted_comment = "timestamp:1700000000\tfile:selvaro-0.1.0.run";
  const std::string old_signature = updates_test::signature_file(*key_, installer(), old_release);
  struct Row {
    const char* what;
    std::function<void(const fs::path&)> spoil;
  };
  const Row rows[] = {
      {"not JSON", [](const fs::path& record) { write_text(record, "{\"installedSignedAt\": 17"); }},
      {"empty", [](const fs::path& record) { write_text(record, ""); }},
      {"a folder in its place", [](const fs::path& record) { fs::create_directories(record); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts without a cache folder, so only this row's spoilt record exists.
    fs::remove_all(cache_);
    const fw::UpdaterPlaces spoilt = places();
    row.spoil(spoilt.state_file);
    // Confirms that every spoilt form reads as no record before the service sees it.
    ASSERT_EQ(fw::read_last_installed(spoilt.state_file), std::nullopt);
    fw::UpdaterService service(fw::UpdaterTransport{(*dir_ / "loopback.pem").string(), {}}, spoilt);
    const nlohmann::json section = settings(server_->port);
    ASSERT_TRUE(service.initialize(&section, host_).ok());

    // 9.9.9 is newer than the host's 0.1.2, so the version check passes and only the signed time
    // can refuse the package.
    publish("9.9.9", installer(), old_signature);
    const std::optional<std::string> refused = check_and_install(service, host_);
    ASSERT_TRUE(refused.has_value()) << "an old release was installed";
    EXPECT_TRUE(refused->starts_with("Gói cập nhật bị từ chối: ")) << *refused;
    EXPECT_FALSE(fs::exists(marker_));
  }
}

TEST_F(UpdaterOverHttps, CheckAnswers) {
  // The feed offers 0.1.2, the host's own version, so the first row answers ok with the text
  // "null".
  publish("0.1.2", installer(), updates_test::signature_file(*key_, installer()));
  struct Row {
    const char* name;
    int port;
    std::string path;
    bool trust_test_certificate;
    bool ok;
    const char* payload_part;
  };
  const Row rows[] = {
      {"same version: no update", server_->port, "latest.json", true, true, "null"},
      {"feed file missing: 404", server_->port, "missing.json", true, false,
       "Could not fetch a valid release JSON from the remote"},
      // the shipped transport trusts only the system's certificates
      {"certificate not trusted", server_->port, "latest.json", false, false, "error sending request"},
      {"certificate for another host", other_host_->port, "latest.json", true, false, "error sending request"},
  };
  for (const Row& row : rows) {
    // Only the other-host row trusts that server's own certificate, so its chain is trusted and
    // only the name mismatch can fail the request.
    const std::string ca = row.name == std::string("certificate for another host") ? "elsewhere.pem" : "loopback.pem";
    // A service built without a transport uses the shipped one, which the rows expect to reject
    // the test certificate.
    fw::UpdaterService service = row.trust_test_certificate
                                     ? fw::UpdaterService(fw::UpdaterTransport{(*dir_ / ca).string(), {}})
                                     : fw::UpdaterService();
    const nlohmann::json section = settings(row.port, row.path);
    ASSERT_TRUE(service.initialize(&section, host_).ok());
    std::optional<Answer> answer = call(service, "check", nlohmann::json::object());
    ASSERT_TRUE(answer.has_value()) << row.name;
    EXPECT_EQ(answer->ok, row.ok) << row.name << ": " << answer->payload;
    EXPECT_NE(answer->payload.find(row.payload_part), std::string::npos) << row.name << ": " << answer->payload;
  }
}

TEST_F(UpdaterOverHttps, InstallNeedsTheHandleOfAFoundUpdate) {
  fw::UpdaterService service(fw::UpdaterTransport{(*dir_ / "loopback.pem").string(), {}}, places());
  const nlohmann::json section = settings(server_->port);
  ASSERT_TRUE(service.initialize(&section, host_).ok());
  // A missing rid, a number no check handed out and a rid given as a string are all refused with
  // an answer, since no check has run.
  for (const nlohmann::json& args : {nlohmann::json::object(), nlohmann::json{{"rid", 77}},
                                     nlohmann::json{{"rid", "1"}}}) {
    std::optional<Answer> answer = call(service, "download_and_install", args);
    ASSERT_TRUE(answer.has_value()) << args.dump();
    EXPECT_FALSE(answer->ok) << args.dump();
  }
  fw::Command cmd;
  // A command outside the updater's set is not handled.
  EXPECT_FALSE(service.handle("download", cmd, fw::Responder([](bool, std::string) {})));
}

}  // namespace

#ifdef SELVARO_ODD_FEED_SERVER
namespace {

// The transport against a feed server that misbehaves: the caps hold with a
// Content-Length and with chunked bodies, and https never turns into http.
class OddFeed : public ::testing::Test {
 protected:
  // The script prints its three ports to stdout, which goes to ports.txt; the parent polls it up
  // to 400 times at 25 ms, about 10 s.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/updates-odd-XXXXXX";
    dir_ = new fs::path(mkdtemp(pattern));
    make_certificate(*dir_, "odd", "IP:127.0.0.1");
    const fs::path out = *dir_ / "ports.txt";
    pid_ = fork();
    if (pid_ == 0) {
      freopen(out.c_str(), "w", stdout);
      execl(SELVARO_PYTHON, SELVARO_PYTHON, SELVARO_ODD_FEED_SERVER, (*dir_ / "odd.pem").c_str(),
            (*dir_ / "odd.key").c_str(), (*dir_ / "requests.log").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const std::regex ports(R"(https (\d+) http (\d+) silent (\d+))");
    for (int i = 0; i < 400 && https_port_ == 0; ++i) {
      std::smatch match;
      const std::string text = read_text(out);
      if (std::regex_search(text, match, ports)) {
        https_port_ = std::stoi(match[1]);
        http_port_ = std::stoi(match[2]);
        silent_port_ = std::stoi(match[3]);
      } else {
        std::this_thread::sleep_for(25ms);
      }
    }
  }
  static void TearDownTestSuite() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    fs::remove_all(*dir_);
    delete dir_;
  }
  // Fails each test when the script never printed its ports.
  void SetUp() override { ASSERT_NE(https_port_, 0) << "the odd feed server did not start"; }

  fw::Result<fw::HttpReply> get(const std::string& path, std::size_t cap) const {
    const std::string url = "https://127.0.0.1:" + std::to_string(https_port_) + path;
    // Trusts the odd server's own certificate and passes `cap` as the body limit.
    return fw::https_get(url, "application/json", fw::HttpsOptions{"test", (*dir_ / "odd.pem").string(), cap});
  }

  static fs::path* dir_;
  static pid_t pid_;
  static int https_port_;
  static int http_port_;
  static int silent_port_;
};

fs::path* OddFeed::dir_ = nullptr;
pid_t OddFeed::pid_ = -1;
int OddFeed::https_port_ = 0;
int OddFeed::http_port_ = 0;
int OddFeed::silent_port_ = 0;

TEST_F(OddFeed, ABodyOverTheCapIsNotReadWithALengthOrChunked) {
  // Both paths serve bodies larger than this 1 MiB cap, one with a Content-Length and one chunked;
  // the error must name the cap, 1048576 bytes.
  constexpr std::size_t kCap = 1024 * 1024;
  for (const char* path : {"/with-length", "/chunked"}) {
    SCOPED_TRACE(path);
    fw::Result<fw::HttpReply> reply = get(path, kCap);
    ASSERT_FALSE(reply.ok());
    EXPECT_NE(reply.error().find("lớn hơn giới hạn 1048576 byte"), std::string::npos) << reply.error();
  }
  // A small body under the same cap still comes through unchanged.
  fw::Result<fw::HttpReply> small = get("/latest.json", kCap);
  ASSERT_TRUE(small.ok()) << small.error();
  EXPECT_EQ(small->body, "{}");
}

TEST_F(OddFeed, ATransferThatStallsIsGivenUpWithAText) {
  // The shipped window is 60 s below 1 KB/s; one second shows the same.
  fw::HttpsOptions options{"test", (*dir_ / "odd.pem").string(), 1024 * 1024};
  // The defaults are 1024 bytes per second for 60 s; only the time is lowered, to 1 s.
  EXPECT_EQ(options.stall_bytes_per_second, 1024);
  EXPECT_EQ(options.stall_seconds, 60);
  options.stall_seconds = 1;
  struct Row {
    const char* what;
    std::string url;
  };
  const std::string https = "https://127.0.0.1:" + std::to_string(https_port_);
  const Row rows[] = {
      {"the body stops after its first bytes", https + "/stall-in-body"},
      {"the request is read and never answered", https + "/stall-before-answer"},
      {"the connection is taken and the TLS greeting never comes",
       "https://127.0.0.1:" + std::to_string(silent_port_) + "/latest.json"},
  };
  // Each row must fail with the same stall text that transfer_stalled_text builds for its URL and
  // options, well before 30 s.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto started = std::chrono::steady_clock::now();
    fw::Result<fw::HttpReply> reply = fw::https_get(row.url, "application/octet-stream", options);
    ASSERT_FALSE(reply.ok()) << "status " << reply->status;
    EXPECT_EQ(reply.error(), fw::transfer_stalled_text(row.url, options));
    EXPECT_NE(reply.error().find("ngừng gửi dữ liệu"), std::string::npos) << reply.error();
    // Given up on the stall, not on some later limit of libcurl's.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  }
}

TEST_F(OddFeed, ARedirectFromHttpsToHttpIsRefused) {
  // The server answers with a redirect to its plain http port, and the request must fail instead
  // of following it.
  fw::Result<fw::HttpReply> reply = get("/to-plain-http", 1024 * 1024);
  ASSERT_FALSE(reply.ok()) << "status " << reply->status;
  EXPECT_TRUE(reply.error().starts_with("error sending request for url (")) << reply.error();
  const std::string log = read_text(*dir_ / "requests.log");
  // The plain port's log must show no GET at all, so the redirect was never followed.
  EXPECT_EQ(log.find(std::to_string(http_port_) + " GET"), std::string::npos) << "the plain port saw: " << log;
}

}  // namespace
#endif
