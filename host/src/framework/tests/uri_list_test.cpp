/*
 * Checks pathsFromUriList over a table of drop lists. CRLF and LF lines, comment lines, percent
 * escapes, a "localhost" host and an upper-case scheme all give their paths in order. Other
 * schemes, other hosts, an encoded NUL byte, a relative URI and empty input give none.
 */
#include "framework/uri_list.h"

#include <gtest/gtest.h>

namespace ambrel {
namespace {

TEST(UriList, FileUrisBecomeLocalPathsInOrder) {
  using Paths = std::vector<std::string>;
  const std::pair<const char*, Paths> cases[] = {
      {"file:///home/u/A-101.pdf\r\nfile:///home/u/A-102.pdf\r\n", {"/home/u/A-101.pdf", "/home/u/A-102.pdf"}},
      {"file:///home/u/sheet%20one%20%26%20co.pdf", {"/home/u/sheet one & co.pdf"}},
      {"file://localhost/tmp/a.pdf\n", {"/tmp/a.pdf"}},
      {"# a comment\r\nfile:///tmp/a.pdf\r\n\r\n", {"/tmp/a.pdf"}},
      {"FILE:///tmp/Caps.PDF", {"/tmp/Caps.PDF"}},
      {"file:///tmp/%C3%BC.pdf", {"/tmp/\xC3\xBC.pdf"}},
      {"https://example.com/a.pdf\nfile:///tmp/b.pdf", {"/tmp/b.pdf"}},
      {"file://otherhost/share/a.pdf", {}},
      {"file:///tmp/bad%00.pdf", {}},
      {"file:relative.pdf", {}},
      {"", {}},
  };
  for (const auto& [list, expected] : cases) EXPECT_EQ(pathsFromUriList(list), expected) << list;
}

}  // namespace
}  // namespace ambrel
