// Registers the template management endpoints and, when the service was
// given an update folder, the read-only update feed.
#include "../manage_routes.h"

#include <cstdio>
#include <memory>

#include "template_routes.h"
#include "update_feed.h"

namespace docsvc {

void register_manage_routes(Router& router, TemplateStore& store, const ServiceOptions& options) {
  register_template_routes(router, store);
  if (options.updates_dir.empty()) return;
  Result<UpdateFeed> feed = UpdateFeed::open(options.updates_dir);
  if (!feed) {
    std::fprintf(stderr, "selvaro-docsvc: %s\n", feed.error().message.c_str());
    return;
  }
  if (options.tls_cert_file.empty())
    std::fprintf(stderr,
                 "selvaro-docsvc: the update feed is served over plain HTTP; the application's "
                 "updater accepts it only over HTTPS (--tls-cert, --tls-key) or behind a TLS proxy\n");
  register_update_feed(router, std::make_shared<const UpdateFeed>(std::move(*feed)));
}

}  // namespace docsvc
