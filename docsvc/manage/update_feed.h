// The update feed: a folder of update files served read-only.
//
// The application's updater fetches the manifest "latest.json" and the signed
// packages it names from "/updates/" on the service's host, and accepts
// nothing but HTTPS (the service turns TLS on when it has a certificate).
// The folder is resolved once to its canonical path; each request's path is
// resolved again, symbolic links included, and answered only when it lands
// on a regular file inside that folder. Nothing here writes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "http/http_types.h"
#include "../result.h"
#include "http/router.h"

namespace docsvc {

class UpdateFeed {
 public:
  // The folder must exist and be a directory.
  static Result<UpdateFeed> open(const std::string& dir);

  // The file that the decoded path segments below "/updates/" name. A path
  // that leaves the folder is `invalid`; a missing file `not_found`.
  Result<std::filesystem::path> resolve(const std::vector<std::string>& segments) const;

  // The answer to GET (and HEAD) of that path.
  Response answer(const std::vector<std::string>& segments) const;

  const std::filesystem::path& root() const { return root_; }

 private:
  explicit UpdateFeed(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path root_;
};

// Adds GET and HEAD "/updates/{path*}".
void register_update_feed(Router& router, std::shared_ptr<const UpdateFeed> feed);

}  // namespace docsvc
