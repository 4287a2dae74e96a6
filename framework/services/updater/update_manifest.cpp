// Update manifest parsing; see update_manifest.h.
#include "framework/services/updater/update_manifest.h"

namespace fw {
namespace {

bool digits(std::string_view text, std::size_t at, std::size_t count, int* out) {
  if (at + count > text.size()) return false;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  *out = value;
  return true;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// An absolute URL: a scheme (letter, then letters, digits, "+", "-", ".")
// followed by "://" and a non-empty rest.
bool is_absolute_url(std::string_view url) {
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0 || colon + 3 >= url.size()) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && (i == 0 || !other)) return false;
  }
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20) return false;
  }
  return true;
}

// A member that must be a text when present; null counts as absent.
Result<std::optional<std::string>> optional_text(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) {
    return Error{std::string("the `") + name + "` field of the updater response is not a text"};
  }
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

bool is_rfc3339_date_time(std::string_view t) {
  int year, month, day, hour, minute, second;
  if (!digits(t, 0, 4, &year) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, &month) ||
      t[7] != '-' || !digits(t, 8, 2, &day) || (t[10] != 'T' && t[10] != 't') ||
      !digits(t, 11, 2, &hour) || t[13] != ':' || !digits(t, 14, 2, &minute) || t[16] != ':' ||
      !digits(t, 17, 2, &second)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60) {
    return false;
  }
  std::size_t at = 19;
  if (t[at] == '.') {
    const std::size_t start = ++at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    if (at == start) return false;
  }
  if (at == t.size()) return false;
  if ((t[at] == 'Z' || t[at] == 'z') && at + 1 == t.size()) return true;
  int offset_hour, offset_minute;
  return (t[at] == '+' || t[at] == '-') && at + 6 == t.size() && digits(t, at + 1, 2, &offset_hour) &&
         t[at + 3] == ':' && digits(t, at + 4, 2, &offset_minute) && offset_hour <= 23 &&
         offset_minute <= 59;
}

Result<UpdateRelease> parse_update_release(std::string_view body) {
  nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded()) return Error{"the updater response is not valid JSON"};
  if (!json.is_object()) return Error{"the updater response is not a JSON object"};

  UpdateRelease release;
  auto version = optional_text(json, "version");
  if (!version) return Error{version.error()};
  if (!*version) {
    version = optional_text(json, "name");
    if (!version) return Error{version.error()};
  }
  if (!*version) return Error{"the `version` field was not set on the updater response"};
  Result<SemanticVersion> parsed = parse_semantic_version(**version);
  if (!parsed) return Error{"the `version` field of the updater response is an " + parsed.error()};
  release.version_text = **version;
  release.version = *parsed;

  auto notes = optional_text(json, "notes");
  if (!notes) return Error{notes.error()};
  release.notes = notes->value_or("");

  auto pub_date = optional_text(json, "pub_date");
  if (!pub_date) return Error{pub_date.error()};
  if (*pub_date && !is_rfc3339_date_time(**pub_date)) {
    return Error{"the `pub_date` field of the updater response is not an RFC 3339 date and time: \"" +
                 **pub_date + "\""};
  }
  release.pub_date = *pub_date;

  const auto platforms = json.find("platforms");
  if (platforms != json.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return Error{"the `platforms` field of the updater response is not an object"};
    release.platforms = *platforms;
    return release;
  }
  auto url = optional_text(json, "url");
  if (!url) return Error{url.error()};
  if (!*url) return Error{"the `url` field was not set on the updater response"};
  if (!is_absolute_url(**url)) return Error{"the `url` field of the updater response is not an absolute URL"};
  auto signature = optional_text(json, "signature");
  if (!signature) return Error{signature.error()};
  if (!*signature) return Error{"the `signature` field was not set on the updater response"};
  release.any_platform = UpdatePackage{**url, **signature};
  return release;
}

Result<UpdatePackage> select_update_package(const UpdateRelease& release,
                                            std::span<const std::string> keys) {
  if (release.any_platform) return *release.any_platform;
  std::string tried;
  for (const std::string& key : keys) {
    tried += (tried.empty() ? "" : ", ") + ("\"" + key + "\"");
    if (!release.platforms.is_object()) continue;
    const auto entry = release.platforms.find(key);
    if (entry == release.platforms.end() || !entry->is_object()) continue;
    const auto url = entry->find("url");
    const auto signature = entry->find("signature");
    if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string()) {
      continue;
    }
    if (!is_absolute_url(url->get<std::string>())) continue;
    return UpdatePackage{url->get<std::string>(), signature->get<std::string>()};
  }
  return Error{"None of the fallback platforms [" + tried +
               "] were found in the response `platforms` object"};
}

}  // namespace fw
