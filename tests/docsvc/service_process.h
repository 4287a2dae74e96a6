// Runs selvaro-docsvc on a free loopback port for a test, and talks HTTP to it.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <optional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_service {

struct Reply {
  long status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string header(const std::string& name) const;
};

class ServiceProcess {
 public:
  // Starts the service with a fresh data folder and waits until it serves.
  explicit ServiceProcess(std::vector<std::string> extra_args = {});
  // The same, run as account `uid` through setpriv (the caller is root).
  ServiceProcess(std::vector<std::string> extra_args, uid_t uid);
  ~ServiceProcess();

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::string& data_dir() const { return data_dir_; }

  // Gives up (status 0) after timeout_seconds.
  Reply request(const std::string& method, const std::string& path, const std::string& body = "",
                const std::vector<std::string>& headers = {}, long timeout_seconds = 30) const;

  // Sends a signal and waits for the exit; answers the exit status (or -signal).
  int stop(int signal_number);
  std::vector<std::string> log_lines();

 private:
  void start(std::vector<std::string> extra_args, std::optional<uid_t> uid);

  pid_t pid_ = -1;
  int port_ = 0;
  std::string data_dir_;
  int stderr_fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::string> lines_;
};

}  // namespace testing_service
