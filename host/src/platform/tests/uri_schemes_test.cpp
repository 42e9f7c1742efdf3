#include "platform/linux/uri_schemes.h"

#include <gtest/gtest.h>

#include <string>

namespace ambrel::platform {
namespace {

struct Asked final {
  RangeKind kind;
  guint64 first = 0;
  guint64 last = 0;
  bool operator==(const Asked&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Asked& a) {
  const char* kind = a.kind == RangeKind::None ? "none" : a.kind == RangeKind::Satisfiable ? "range" : "unsatisfiable";
  return out << kind << " " << a.first << "-" << a.last;
}

// What a request with `range` (no Range header when null) asks of `size` bytes.
Asked ask(const char* range, guint64 size) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST);
  if (range) soup_message_headers_append(headers, "Range", range);
  Asked asked{RangeKind::None};
  asked.kind = parseRange(headers, size, asked.first, asked.last);
  soup_message_headers_unref(headers);
  if (asked.kind != RangeKind::Satisfiable) asked.first = asked.last = 0;
  return asked;
}

TEST(LocalFileRange, AnswersOneRangeClampedToTheFileOrTheWholeFile) {
  constexpr auto none = RangeKind::None;
  constexpr auto range = RangeKind::Satisfiable;
  constexpr auto past = RangeKind::Unsatisfiable;
  struct Case {
    const char* header;
    guint64 size;
    Asked expected;
  };
  const Case cases[] = {
      {nullptr, 100, {none}},
      {"bytes=0-4", 100, {range, 0, 4}},
      {"bytes=97-", 100, {range, 97, 99}},
      {"bytes=-2", 100, {range, 98, 99}},
      {"bytes=5-5", 100, {range, 5, 5}},
      {"bytes=99-100", 100, {range, 99, 99}},
      {"bytes=0-999", 100, {range, 0, 99}},
      {"bytes=-200", 100, {range, 0, 99}},
      {"bytes=0-4", 1, {range, 0, 0}},
      {"bytes=100-", 100, {past}},
      {"bytes=-0", 100, {past}},
      {"bytes=5-5", 1, {past}},
      {"bytes=0-4", 0, {past}},
      {"bytes=-2", 0, {past}},
      // Several ranges, a range that ends before it starts, and anything that
      // is no byte range get the whole file.
      {"bytes=0-1,3-4", 100, {none}},
      {"bytes=5-2", 100, {none}},
      {"Bytes=0-4", 100, {none}},
      {"items=0-4", 100, {none}},
      {"bytes=", 100, {none}},
      {"bytes=-", 100, {none}},
      {"bytes=abc", 100, {none}},
      {"bytes=1-2-3", 100, {none}},
      {"bytes=1--5", 100, {none}},
      {"bytes=0x10-", 100, {none}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ask(c.header, c.size), c.expected) << (c.header ? c.header : "(no Range)") << " of " << c.size;
  }
}

}  // namespace
}  // namespace ambrel::platform
