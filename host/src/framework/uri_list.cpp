/*
 * Splits a drop's URI list into lines and trims each one. It keeps only file URIs whose host is
 * empty or "localhost", and returns their percent-decoded paths in input order.
 */
#include "framework/uri_list.h"

#include <algorithm>
#include <cctype>

#include "framework/percent_encoding.h"

namespace ambrel {

std::vector<std::string> pathsFromUriList(std::string_view uriList) {
  std::vector<std::string> paths;
  std::size_t pos = 0;
  // The <= lets text after the last newline, and empty input, count as a final line; pos reaching
  // size()+1 ends the loop.
  while (pos <= uriList.size()) {
    auto end = uriList.find('\n', pos);
    if (end == std::string_view::npos) end = uriList.size();
    std::string_view line = uriList.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    std::string scheme(line.substr(0, std::min<std::size_t>(7, line.size())));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "file://") continue;
    std::string_view rest = line.substr(7);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) continue;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") continue;
    std::string path = percentDecode(rest.substr(slash));
    // A decoded NUL, as %00 gives, drops the line.
    if (path.find('\0') != std::string::npos) continue;
    paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace ambrel
