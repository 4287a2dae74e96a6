// Manifest thread; see manifest_thread.h.
#include "src/manifest_thread.h"

#include <pthread.h>

#include <cstring>
#include <memory>

#include "config/manifest_builder.h"

namespace selvaro {

fw::Status run_on_own_thread(const char* name, std::size_t stack_bytes, std::function<void()> body) {
  pthread_attr_t attr;
  if (const int rc = pthread_attr_init(&attr); rc != 0) return fw::Error{std::strerror(rc)};
  if (const int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
    pthread_attr_destroy(&attr);
    return fw::Error{std::strerror(rc)};
  }
  struct Task {
    const char* name;
    std::function<void()> body;
  };
  auto task = std::make_unique<Task>(Task{name, std::move(body)});
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        // Named by itself before the body runs, so the body never runs unnamed.
        Task* own = static_cast<Task*>(data);
        pthread_setname_np(pthread_self(), own->name);
        own->body();
        return nullptr;
      },
      task.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return fw::Error{std::strerror(rc)};
  pthread_join(thread, nullptr);
  return fw::ok_status();
}

fw::Result<fw::Manifest> build_manifest_thread(fw::AssetTable embedded_files) {
  return build_manifest(embedded_files);
}

}  // namespace selvaro
