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
  auto task = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        (*static_cast<std::function<void()>*>(data))();
        return nullptr;
      },
      task.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return fw::Error{std::strerror(rc)};
  pthread_setname_np(thread, name);
  pthread_join(thread, nullptr);
  return fw::ok_status();
}

fw::Result<fw::Manifest> build_manifest_thread(fw::AssetTable embedded_files) {
  return build_manifest(embedded_files);
}

}  // namespace selvaro
