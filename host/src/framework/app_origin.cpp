/*
 * Derives the app's origin either from the embedded scheme or from a development URL, and tests
 * other URLs against it by origin. The static helpers convert between local paths and ambrel-file
 * URLs, independent of the origin.
 */
#include "framework/app_origin.h"

#include <algorithm>
#include <cctype>

#include "framework/percent_encoding.h"

namespace ambrel {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::string originOf(std::string_view url) {
  const auto colon = url.find("://");
  // "://" is required, so "mailto:x" or "://x" has no origin.
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string_view scheme = url.substr(0, colon);
  for (const char c : scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  const std::string_view rest = url.substr(colon + 3);
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // A URL with credentials gets "", which never equals a non-empty origin.
  if (authority.find('@') != std::string_view::npos) return {};  // no credentials in our origins
  if (authority.empty()) return {};
  return lower(scheme) + "://" + lower(authority);
}

AppOrigin::AppOrigin(std::string devUrl) : devUrl_(std::move(devUrl)) {
  // A development URL with no origin leaves origin_ empty, and isAppUrl then returns false for
  // every URL.
  origin_ = devUrl_.empty() ? std::string(kAppScheme) + "://" + kSchemeHost : originOf(devUrl_);
}

std::string AppOrigin::startUrl() const {
  return devUrl_.empty() ? origin_ + "/index.html" : devUrl_;
}

bool AppOrigin::isAppUrl(std::string_view url) const {
  return !origin_.empty() && originOf(url) == origin_;
}

std::optional<std::string> AppOrigin::localFilePath(std::string_view url) {
  const std::string prefix = std::string(kFileScheme) + "://" + kSchemeHost + "/";
  // The scheme and host prefix is compared case-insensitively.
  if (url.size() < prefix.size() || lower(url.substr(0, prefix.size())) != prefix) return std::nullopt;
  std::string_view rest = url.substr(prefix.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path = percentDecode(rest);
  if (path.find('\0') != std::string::npos) return std::nullopt;
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

std::string AppOrigin::localFileUrl(std::string_view path) {
  return std::string(kFileScheme) + "://" + kSchemeHost + "/" + percentEncodeComponent(path);
}

}  // namespace ambrel
