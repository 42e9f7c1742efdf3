/*
 * Checks how AppOrigin decides which URLs belong to the app, and how local files map to and from
 * app-file URLs. A default-constructed origin trusts only the app scheme on host localhost. One
 * built from a dev-server URL trusts that exact scheme, host and port instead. localFileUrl and
 * localFilePath are tested as a pair: a path is percent-encoded into one segment and must decode
 * back unchanged. The percent codec they rest on is tested last.
 */
#include "framework/app_origin.h"

#include <gtest/gtest.h>

#include "framework/percent_encoding.h"

namespace ambrel {
namespace {

TEST(AppOrigin, EmbeddedBuildsTrustOnlyTheAppScheme) {
  const AppOrigin origin;
  EXPECT_EQ(origin.startUrl(), "ambrel://localhost/index.html");
  EXPECT_EQ(origin.origin(), "ambrel://localhost");
  // The host must match exactly, while scheme and host letter case don't matter. A longer host, a
  // userinfo part or a sibling scheme is refused, and a query or fragment doesn't affect the
  // result.
  const std::pair<const char*, bool> cases[] = {
      {"ambrel://localhost/index.html", true},
      {"ambrel://localhost/", true},
      {"ambrel://localhost", true},
      {"AMBREL://LOCALHOST/index.html", true},
      {"ambrel://localhost/index.html?x=1#y", true},
      {"ambrel://localhost.evil.example/index.html", false},
      {"ambrel://user@localhost/index.html", false},
      {"ambrel://otherhost/index.html", false},
      {"ambrel-file://localhost/%2Fetc%2Fpasswd", false},
      {"http://localhost:1420/", false},
      {"https://fendrowlabs.com/", false},
      {"file:///index.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(origin.isAppUrl(url), expected) << url;
}

TEST(AppOrigin, DevelopmentBuildsTrustTheDevServerOnly) {
  const AppOrigin origin("http://localhost:1420");
  EXPECT_EQ(origin.startUrl(), "http://localhost:1420");
  // Port and scheme both count: port 1421, the default port and https are all refused, and in this
  // mode the app scheme is no longer trusted.
  const std::pair<const char*, bool> cases[] = {
      {"http://localhost:1420/", true},
      {"http://localhost:1420/src/App.tsx?t=1", true},
      {"http://localhost:1421/", false},
      {"http://localhost/", false},
      {"https://localhost:1420/", false},
      {"ambrel://localhost/index.html", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(origin.isAppUrl(url), expected) << url;
}

TEST(AppOrigin, LocalFileUrlsNameAbsolutePaths) {
  // The query and fragment are dropped before decoding, and unencoded slashes are accepted. %25
  // decodes to a literal percent sign, while an encoded NUL, another host or another scheme yields
  // nullopt.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"ambrel-file://localhost/%2Fhome%2Fu%2FA-101.pdf", "/home/u/A-101.pdf"},
      {"ambrel-file://localhost/%2Fhome%2Fu%2Fsheet%20one%20%26%20co.pdf", "/home/u/sheet one & co.pdf"},
      {"ambrel-file://localhost/%2Ftmp%2Fa.pdf?v=2#page=3", "/tmp/a.pdf"},
      {"ambrel-file://localhost/tmp/a.pdf", "/tmp/a.pdf"},
      {"ambrel-file://localhost/%2Ftmp%2Fa%25b.pdf", "/tmp/a%b.pdf"},
      {"ambrel-file://localhost/%2Ftmp%2Fa%00.pdf", std::nullopt},
      {"ambrel-file://otherhost/%2Ftmp%2Fa.pdf", std::nullopt},
      {"ambrel://localhost/%2Ftmp%2Fa.pdf", std::nullopt},
      {"file:///tmp/a.pdf", std::nullopt},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(AppOrigin::localFilePath(url), expected) << url;
}

TEST(AppOrigin, LocalFileUrlRoundTripsAnyPath) {
  for (const char* path : {"/home/u/A-101.pdf", "/tmp/x y/%41 ü ß/#1?.pdf", "/a/b&c^d|e.pdf", "/"}) {
    const std::string url = AppOrigin::localFileUrl(path);
    // Every slash of the path must be encoded, so nothing after the host-and-slash prefix contains
    // '/'. The path then decodes back unchanged, including a literal %41, '#' and '?'.
    EXPECT_EQ(url.find('/', std::string("ambrel-file://localhost/").size()), std::string::npos) << url;
    EXPECT_EQ(AppOrigin::localFilePath(url), path) << url;
  }
}

TEST(PercentEncoding, DecodesValidEscapesOnly) {
  // Malformed escapes pass through as text: a lone '%', non-hex digits, or a truncated escape such
  // as the trailing %2 in "a%20b%2". Hex digits may be either case.
  const std::pair<const char*, const char*> cases[] = {
      {"%2Ftmp%2fa", "/tmp/a"}, {"100%", "100%"}, {"%zz", "%zz"}, {"%4", "%4"}, {"a%20b%2", "a b%2"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percentDecode(in), out) << in;
  // Letters, digits and -_.~'()*! stay as they are. Everything else, including '/' and each UTF-8
  // byte of 'é', becomes an uppercase %XX escape.
  EXPECT_EQ(percentEncodeComponent("/a b&c~'()*!-_.é"), "%2Fa%20b%26c~'()*!-_.%C3%A9");
}

}  // namespace
}  // namespace ambrel
