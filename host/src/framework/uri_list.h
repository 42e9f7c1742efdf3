#pragma once
// The "text/uri-list" of a file drop turned into local paths.

#include <string>
#include <string_view>
#include <vector>

namespace ambrel {

// Local paths of the "file:" URIs in `uriList` (one per line, "#" lines are
// comments), percent escapes decoded, in order. Other schemes and file URIs of
// another host are skipped.
std::vector<std::string> pathsFromUriList(std::string_view uriList);

}  // namespace ambrel
