#pragma once
// UTF-8 helpers. Decoding is lossy: each maximal invalid subsequence becomes
// one U+FFFD, as the WHATWG decoder (and Rust's from_utf8_lossy) do.

#include <cstddef>
#include <string>
#include <string_view>

namespace ambrel::net {

std::string encodeUtf8(char32_t codePoint);
std::u32string decodeUtf8ToCodePoints(std::string_view bytes);
std::string decodeUtf8Lossy(std::string_view bytes);
// The first `count` Unicode characters of the lossy decoding of `bytes`.
std::string firstCharactersLossy(std::string_view bytes, std::size_t count);

}  // namespace ambrel::net
