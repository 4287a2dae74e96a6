// NFC through GLib's normaliser.
#include "fill/nfc.h"

#include <glib.h>

namespace docsvc {

bool may_need_nfc(std::string_view utf8) {
  for (char c : utf8)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

std::string nfc(std::string_view utf8) {
  if (!may_need_nfc(utf8)) return std::string(utf8);
  gchar* normal = g_utf8_normalize(utf8.data(), static_cast<gssize>(utf8.size()), G_NORMALIZE_NFC);
  // GLib answers null for invalid UTF-8, and then the input comes back as it is.
  if (!normal) return std::string(utf8);
  // The string copies the buffer that GLib allocated; g_free then releases it.
  std::string out(normal);
  g_free(normal);
  return out;
}

}  // namespace docsvc
