#pragma once
// Percent escapes of URLs (RFC 3986).

#include <string>
#include <string_view>

namespace ambrel {

// "%2Ftmp%20a" -> "/tmp a". A '%' not followed by two hex digits stays as it is.
std::string percentDecode(std::string_view text);

// Encodes every byte except the unreserved ones (A-Z a-z 0-9 - _ . ! ~ * ' ( )),
// as the page's encodeURIComponent does.
std::string percentEncodeComponent(std::string_view text);

}  // namespace ambrel
