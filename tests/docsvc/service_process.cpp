// Child-process control with posix_spawn; requests with libcurl.
#include "service_process.h"

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace testing_service {

std::string Reply::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

ServiceProcess::ServiceProcess(std::vector<std::string> extra_args) { start(std::move(extra_args), std::nullopt); }

ServiceProcess::ServiceProcess(std::vector<std::string> extra_args, uid_t uid) { start(std::move(extra_args), uid); }

void ServiceProcess::start(std::vector<std::string> extra_args, std::optional<uid_t> uid) {
  char pattern[] = "/tmp/docsvc-http-XXXXXX";
  data_dir_ = mkdtemp(pattern);
  std::vector<std::string> args;
  if (uid) {
    if (chown(data_dir_.c_str(), *uid, *uid) != 0) throw std::runtime_error("cannot give the data folder away");
    const std::string id = std::to_string(*uid);
    args = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
  }
  for (std::string arg : {std::string(DOCSVC_BINARY), std::string("--listen"), std::string("127.0.0.1:0"),
                          std::string("--data"), data_dir_ + "/data"})
    args.push_back(arg);
  bool origin_given = false;
  for (auto& a : extra_args) origin_given |= a == "--allow-origin";
  if (!origin_given) {
    args.push_back("--allow-origin");
    args.push_back("selvaro://localhost");
  }
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start the service");
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  stderr_fd_ = pipe_fds[0];

  reader_ = std::thread([this] {
    std::string pending;
    char buffer[4096];
    ssize_t n;
    while ((n = read(stderr_fd_, buffer, sizeof buffer)) > 0) {
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::lock_guard lock(mutex_);
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        const std::string marker = "serving on http://127.0.0.1:";
        if (std::size_t at = line.find(marker); at != std::string::npos && port_ == 0) {
          port_ = std::atoi(line.c_str() + at + marker.size());
          ready_.notify_all();
        }
        lines_.push_back(line);
      }
    }
    std::lock_guard lock(mutex_);
    ready_.notify_all();
  });
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, std::chrono::seconds(10), [this] { return port_ != 0; });
  if (port_ == 0) throw std::runtime_error("the service did not start");
}

ServiceProcess::~ServiceProcess() {
  if (pid_ > 0) stop(SIGKILL);
  if (reader_.joinable()) reader_.join();
  if (stderr_fd_ >= 0) close(stderr_fd_);
  std::error_code ec;
  std::filesystem::remove_all(data_dir_, ec);
}

int ServiceProcess::stop(int signal_number) {
  if (pid_ <= 0) return 0;
  kill(pid_, signal_number);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  if (reader_.joinable()) reader_.join();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -WTERMSIG(status);
}

std::vector<std::string> ServiceProcess::log_lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

namespace {

size_t write_body(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

size_t write_header(char* data, size_t size, size_t count, void* out) {
  std::string line(data, size * count);
  auto* headers = static_cast<std::map<std::string, std::string>*>(out);
  std::size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    (*headers)[name] = value;
  }
  return size * count;
}

}  // namespace

Reply ServiceProcess::request(const std::string& method, const std::string& path, const std::string& body,
                              const std::vector<std::string>& headers, long timeout_seconds) const {
  Reply reply;
  CURL* curl = curl_easy_init();
  std::string url = base() + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (!body.empty() || method == "POST" || method == "PUT") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_slist* list = curl_slist_append(nullptr, "Expect:");
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, write_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return reply;
}

}  // namespace testing_service
