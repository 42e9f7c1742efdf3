#pragma once
// Content types of the files the app's URL schemes serve, chosen by extension.

#include <string>
#include <string_view>

namespace ambrel {

// "text/html; charset=utf-8" for "index.html", "application/pdf" for "a.PDF", ...;
// "application/octet-stream" when the extension is unknown.
std::string contentTypeFor(std::string_view path);

}  // namespace ambrel
