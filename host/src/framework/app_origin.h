#pragma once
// The app's own origin and its two URL schemes: "ambrel://localhost/..." serves
// the embedded front-end, "ambrel-file://localhost/<encoded path>" local files.
// Development builds load the development server instead and treat its origin
// as the app's.

#include <optional>
#include <string>
#include <string_view>

namespace ambrel {

inline constexpr const char* kAppScheme = "ambrel";
inline constexpr const char* kFileScheme = "ambrel-file";
inline constexpr const char* kSchemeHost = "localhost";

class AppOrigin final {
 public:
  // `devUrl` empty: the embedded front-end.
  explicit AppOrigin(std::string devUrl = {});

  // What the window loads first.
  std::string startUrl() const;
  // "ambrel://localhost" or the development server's "http://localhost:1420".
  const std::string& origin() const { return origin_; }

  // True for a URL of the app's own origin (embedded pages, or the dev server).
  bool isAppUrl(std::string_view url) const;

  // The absolute local path an "ambrel-file://localhost/..." URL names
  // (query and fragment ignored); nullopt for any other URL or a path with NUL.
  static std::optional<std::string> localFilePath(std::string_view url);
  static std::string localFileUrl(std::string_view path);

 private:
  std::string devUrl_;
  std::string origin_;
};

// "scheme://host[:port]" of a URL (lower-cased scheme and host); "" when it has none.
std::string originOf(std::string_view url);

}  // namespace ambrel
