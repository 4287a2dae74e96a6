// Shell-kept page storage; see page_store.h.
#include "framework/storage/page_store.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "framework/access/file_write.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

std::string no_folder_text() { return "no data folder for the page storage"; }

std::string encode(const PageStore::Items& items) {
  nlohmann::json document = {{"items", items}};
  // The page's texts come as UTF-8 from the engine; a stray byte must not cost the write.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

PageStore::PageStore(fs::path file) : file_(std::move(file)) {
  if (!file_.empty()) writer_ = std::thread([this] { write_loop(); });
}

PageStore::~PageStore() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
}

Status PageStore::load_locked() {
  if (loaded_) return unreadable_ ? Status(Error{*unreadable_}) : ok_status();
  loaded_ = true;
  std::error_code ec;
  if (!fs::exists(file_, ec)) return ok_status();
  existed_ = true;
  std::ifstream in(file_, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (!in.bad() && document.is_object() && document.contains("items") && document["items"].is_object()) {
    bool all_texts = true;
    for (auto& [key, value] : document["items"].items()) {
      if (!value.is_string()) { all_texts = false; break; }
      items_[key] = value.get<std::string>();
    }
    if (all_texts) return ok_status();
    items_.clear();
  }
  unreadable_ = "the page storage file cannot be read and is kept as it is: " + file_.string();
  return Error{*unreadable_};
}

Result<std::optional<PageStore::Items>> PageStore::read() {
  if (file_.empty()) return Error{no_folder_text()};
  std::lock_guard lock(mutex_);
  Status loaded = load_locked();
  if (!loaded) return Error{loaded.error()};
  if (!existed_ && version_ == 0) return std::optional<Items>();
  return std::optional<Items>(items_);
}

Status PageStore::change(const std::function<void(Items&)>& apply) {
  if (file_.empty()) return Error{no_folder_text()};
  {
    std::lock_guard lock(mutex_);
    Status loaded = load_locked();
    if (!loaded) return loaded;
    apply(items_);
    ++version_;
  }
  changed_.notify_all();
  return ok_status();
}

Status PageStore::set(std::string key, std::string value) {
  return change([&](Items& items) { items[std::move(key)] = std::move(value); });
}

Status PageStore::remove(const std::string& key) {
  return change([&](Items& items) { items.erase(key); });
}

Status PageStore::clear() {
  return change([](Items& items) { items.clear(); });
}

std::optional<std::string> PageStore::last_write_failure() {
  std::lock_guard lock(mutex_);
  return write_failure_;
}

bool PageStore::wait_until_written(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return settled_.wait_until(lock, deadline, [this] { return settled_version_ == version_; });
}

void PageStore::write_loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || settled_version_ != version_; });
    if (stopping_) return;
    // Every change accepted so far goes into this one write.
    const std::uint64_t version = version_;
    Items snapshot = items_;
    lock.unlock();

    const std::string text = encode(snapshot);
    snapshot.clear();
    std::optional<std::string> failure;
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    if (ec) {
      failure = "cannot create the folder " + file_.parent_path().string() + ": " + ec.message();
    } else {
      failure = write_file(file_, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                           WriteOptions{});
    }

    lock.lock();
    existed_ = existed_ || !failure;
    settled_version_ = version;
    write_failure_ = std::move(failure);
    settled_.notify_all();
  }
}

}  // namespace fw
