// Download and verification of an update package; see update_download.h.
#include "framework/services/updater/update_download.h"

#include "framework/services/updater/update_signature.h"

namespace fw {

Result<std::vector<std::uint8_t>> download_verified_package(const UpdatePackage& package,
                                                            std::string_view public_key_base64,
                                                            const HttpGet& get) {
  if (!uses_https(package.url)) return Error{"the update package address must use https: " + package.url};
  Result<HttpReply> reply = get(package.url, "application/octet-stream");
  if (!reply) return Error{reply.error()};
  if (reply->status < 200 || reply->status > 299) {
    return Error{"Download request failed with status: " + std::to_string(reply->status)};
  }
  std::vector<std::uint8_t> bytes(reply->body.begin(), reply->body.end());
  Status verified = verify_update_package(bytes, public_key_base64, package.signature);
  if (!verified) return Error{verified.error()};
  return bytes;
}

}  // namespace fw
