/*
 * Maps a path's file extension, without regard to case, to the Content-Type sent with it, and
 * falls back to application/octet-stream.
 */
#include "framework/content_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace ambrel {

std::string contentTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"wasm", "application/wasm"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"pfb", "application/x-font-type1"},
      {"bcmap", "application/octet-stream"},
      {"txt", "text/plain; charset=utf-8"},
      {"pdf", "application/pdf"},
      {"xml", "application/xml"},
  }};
  // Only the last path segment is searched for a dot, so "a.d/file" has no extension.
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // The extension is whatever follows the last dot: "app.min.JS" gives "JS". A name ending in a
  // dot gives an empty extension, which matches nothing.
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  // A linear scan of the 24 entries; an unknown extension falls through to
  // application/octet-stream.
  for (const auto& [key, type] : kTypes)
    if (key == ext) return std::string(type);
  return "application/octet-stream";
}

}  // namespace ambrel
