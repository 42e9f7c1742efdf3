/*
 * Checks the lossy UTF-8 decoders. A truncated sequence becomes a single replacement character,
 * while the surrogate, overlong and out-of-range rows expect one replacement per byte.
 * firstCharactersLossy counts code points rather than bytes, returns the whole text when the limit
 * exceeds it, and counts a replaced byte as one character.
 */
#include "net/utf8.h"

#include <gtest/gtest.h>

namespace ambrel::net {
namespace {

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubsequence) {
  const struct {
    const char* bytes;
    const char* decoded;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"a\xC3", "a\uFFFD"},                               // truncated at the end
      {"a\xF0\x9F\x98" "b", "a\uFFFD" "b"},               // truncated 4-byte sequence: one replacement
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},             // surrogate
      {"\xC0\xAF", "\uFFFD\uFFFD"},                       // overlong
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},   // above U+10FFFF
      {"\x80x", "\uFFFDx"},                               // lone continuation byte
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},           // U+1F600
  };
  for (const auto& c : cases) EXPECT_EQ(decodeUtf8Lossy(c.bytes), c.decoded) << c.bytes;
}

TEST(Utf8, FirstCharactersCountsCodePointsNotBytes) {
  EXPECT_EQ(firstCharactersLossy("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(firstCharactersLossy("ab", 200), "ab");
  EXPECT_EQ(firstCharactersLossy("", 200), "");
  EXPECT_EQ(firstCharactersLossy("x\xFFyz", 3), "x\uFFFDy");
}

}  // namespace
}  // namespace ambrel::net
