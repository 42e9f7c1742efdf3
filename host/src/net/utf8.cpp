#include "net/utf8.h"

namespace ambrel::net {

std::string encodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::u32string decodeUtf8ToCodePoints(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      out += b0;
      ++i;
      continue;
    }
    int needed;
    char32_t value;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      needed = 1;
      value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      needed = 2;
      value = b0 & 0x0F;
      if (b0 == 0xE0) lower = 0xA0;
      if (b0 == 0xED) upper = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      needed = 3;
      value = b0 & 0x07;
      if (b0 == 0xF0) lower = 0x90;
      if (b0 == 0xF4) upper = 0x8F;
    } else {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool complete = true;
    for (int k = 0; k < needed; ++k, ++j) {
      const auto b = j < bytes.size() ? static_cast<unsigned char>(bytes[j]) : 0;
      if (j >= bytes.size() || b < lower || b > upper) {
        complete = false;
        break;
      }
      value = (value << 6) | (b & 0x3F);
      lower = 0x80;
      upper = 0xBF;
    }
    // An incomplete sequence is replaced once; decoding resumes at the byte that broke it.
    out += complete ? value : U'\uFFFD';
    i = j;
  }
  return out;
}

std::string decodeUtf8Lossy(std::string_view bytes) {
  std::string out;
  for (char32_t c : decodeUtf8ToCodePoints(bytes)) out += encodeUtf8(c);
  return out;
}

std::string firstCharactersLossy(std::string_view bytes, std::size_t count) {
  const std::u32string codePoints = decodeUtf8ToCodePoints(bytes);
  std::string out;
  for (std::size_t i = 0; i < codePoints.size() && i < count; ++i) out += encodeUtf8(codePoints[i]);
  return out;
}

}  // namespace ambrel::net
