// The update feed over HTTPS with a certificate made for the test: files of
// the folder are served as they are, and every path that leads out of the
// folder, or that the folder does not hold, is refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "http/http_server.h"
#include "https_client.h"
#include "update_feed.h"

namespace docsvc {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string kManifest =
    R"({"version":"0.1.3","notes":"Sửa lỗi","pub_date":"2026-12-16T09:00:00Z",)"
    R"("platforms":{"windows-x86_64":{"url":"https://127.0.0.1/updates/pkg/setup.exe","signature":"dW50cnVzdGVk"}}})";
const std::string kPackage = std::string("MZ\x90\0\x03\0\0\0", 8) + std::string(3000, '\xAB');

class UpdateFeedOverHttps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/selvaro-feed-XXXXXX";
    base_ = new fs::path(mkdtemp(pattern));
    const fs::path& base = *base_;
    write_file(base / "feed/latest.json", kManifest);
    write_file(base / "feed/pkg/setup.exe", kPackage);
    fs::create_directories(base / "feed/empty-dir");
    write_file(base / "outside.txt", "bí mật ngoài thư mục");
    fs::create_symlink(base / "outside.txt", base / "feed/link-out");
    fs::create_symlink(base, base / "feed/dir-out");
    fs::create_symlink(base / "feed/latest.json", base / "feed/link-in.json");

    std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                          "-nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
                          "-keyout " + (base / "key.pem").string() +
                          " -out " + (base / "cert.pem").string() + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make the test certificate";

    Result<UpdateFeed> feed = UpdateFeed::open((base / "feed").string());
    ASSERT_TRUE(feed.ok()) << feed.error().message;
    router_ = new Router;
    register_update_feed(*router_, std::make_shared<const UpdateFeed>(std::move(*feed)));
    ServerConfig config;
    config.port = 0;
    config.tls_cert_pem = read_file(base / "cert.pem");
    config.tls_key_pem = read_file(base / "key.pem");
    config.log_requests = false;
    server_ = new HttpServer(config, *router_);
    Status started = server_->start();
    ASSERT_TRUE(started.ok()) << started.error().message;
  }

  static void TearDownTestSuite() {
    if (server_) server_->stop();
    delete server_;
    delete router_;
    if (base_) fs::remove_all(*base_);
    delete base_;
  }

  static fixture::Reply get(const std::string& path, std::string method = "GET",
                            std::string scheme = "https") {
    fixture::RequestSpec spec;
    spec.method = std::move(method);
    spec.url = scheme + "://127.0.0.1:" + std::to_string(server_->port()) + path;
    spec.ca_file = (*base_ / "cert.pem").string();
    spec.path_as_is = true;
    return fixture::send(spec);
  }

  static fs::path* base_;
  static Router* router_;
  static HttpServer* server_;
};

fs::path* UpdateFeedOverHttps::base_ = nullptr;
Router* UpdateFeedOverHttps::router_ = nullptr;
HttpServer* UpdateFeedOverHttps::server_ = nullptr;

TEST_F(UpdateFeedOverHttps, ServesTheFolderFilesAsTheyAre) {
  struct Case {
    const char* path;
    const std::string& bytes;
    const char* type;
  };
  const Case cases[] = {
      {"/updates/latest.json", kManifest, "application/json"},
      {"/updates/pkg/setup.exe", kPackage, "application/octet-stream"},
      {"/updates/link-in.json", kManifest, "application/json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    fixture::Reply reply = get(c.path);
    ASSERT_TRUE(reply.answered) << reply.error;
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, c.bytes);
    EXPECT_EQ(reply.content_type, c.type);
  }
}

TEST_F(UpdateFeedOverHttps, RefusesPathsOutsideTheFolderAndWhatItDoesNotHold) {
  struct Case {
    const char* path;
    const char* method;
    long status;
  };
  const Case cases[] = {
      {"/updates/../outside.txt", "GET", 403},
      {"/updates/pkg/../../outside.txt", "GET", 403},
      {"/updates/%2e%2e/outside.txt", "GET", 403},
      {"/updates/..%2Foutside.txt", "GET", 403},
      {"/updates/pkg%2F..%2F..%2Foutside.txt", "GET", 403},
      {"/updates/link-out", "GET", 403},
      {"/updates/dir-out/outside.txt", "GET", 403},
      {"/updates/./latest.json", "GET", 403},
      {"/updates/missing.json", "GET", 404},
      {"/updates/empty-dir", "GET", 404},
      {"/updates/", "GET", 404},
      {"/updates/latest.json", "PUT", 405},
      {"/updates/latest.json", "DELETE", 405},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    fixture::Reply reply = get(c.path, c.method);
    ASSERT_TRUE(reply.answered) << reply.error;
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body.find("bí mật"), std::string::npos);
    EXPECT_NE(reply.body.find("\"error\""), std::string::npos) << reply.body;
  }
  EXPECT_EQ(read_file(*base_ / "feed/latest.json"), kManifest);
}

TEST_F(UpdateFeedOverHttps, AnswersNothingOverPlainHttp) {
  fixture::Reply reply = get("/updates/latest.json", "GET", "http");
  EXPECT_FALSE(reply.answered && reply.status == 200 && reply.body == kManifest);
}

TEST(UpdateFeed, NeedsAnExistingFolder) {
  char pattern[] = "/tmp/selvaro-feed-XXXXXX";
  fs::path base = mkdtemp(pattern);
  write_file(base / "file.txt", "x");
  EXPECT_FALSE(UpdateFeed::open((base / "missing").string()).ok());
  EXPECT_FALSE(UpdateFeed::open((base / "file.txt").string()).ok());
  EXPECT_TRUE(UpdateFeed::open(base.string()).ok());
  fs::remove_all(base);
}

}  // namespace
}  // namespace docsvc
