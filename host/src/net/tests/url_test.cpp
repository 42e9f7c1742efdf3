/*
 * Checks Url::parse against tables of input rows grouped by topic. A single parameterised test
 * runs each row and expects either a given serialisation or a given error constant. Each table is
 * instantiated as its own suite, so a failure names the table and the row. A last test checks the
 * accessors that split a parsed URL into host, port, path, query and fragment.
 */
#include "net/url.h"

#include <gtest/gtest.h>

namespace ambrel::net {
namespace {

// Exactly one of href and error is set in each row: with href set the parse must succeed, with
// href null the error text is compared.
struct Case {
  const char* input;
  const char* href;   // expected serialisation, or nullptr
  const char* error;  // expected failure text, or nullptr
};

class UrlParseTest : public ::testing::TestWithParam<Case> {};

// ASSERT stops the row before value() or error() is read on the wrong kind of result; each message
// prints the other side to show what happened instead.
TEST_P(UrlParseTest, SerialisesOrFails) {
  const Case& c = GetParam();
  const UrlParseResult result = Url::parse(c.input);
  if (c.href) {
    ASSERT_TRUE(result.ok()) << c.input << " failed: " << result.error();
    EXPECT_EQ(result.value().href(), c.href) << c.input;
  } else {
    ASSERT_FALSE(result.ok()) << c.input << " parsed as " << result.value().href();
    EXPECT_EQ(result.error(), c.error) << c.input;
  }
}

const Case kSchemesAndHosts[] = {
    {"HTTPS://Bucket.Storage.Localhost/Key", "https://bucket.storage.localhost/Key", nullptr},
    {"https://bücher.storage.localhost/x", "https://xn--bcher-kva.storage.localhost/x", nullptr},
    {"https://B%C3%BCcher.storage.localhost/x", "https://xn--bcher-kva.storage.localhost/x", nullptr},
    {"https://XN--BCHER-KVA.storage.localhost/", "https://xn--bcher-kva.storage.localhost/", nullptr},
    {"https://faß.example/", "https://xn--fa-hia.example/", nullptr},  // non-transitional
    {"https://ＥＸＡＭＰＬＥ。com/", "https://example.com/", nullptr},
    {"https://EXAMPLE.COM./", "https://example.com./", nullptr},
    {"https:///x", "https://x/", nullptr},
    {"https:\\\\h\\path\\x", "https://h/path/x", nullptr},
    {"  https://h/\t\nx  ", "https://h/x", nullptr},
    {"https://user:pa ss@h/", "https://user:pa%20ss@h/", nullptr},
    {"foo://Host/Path", "foo://Host/Path", nullptr},
    {"mailto:Someone@Example.com", "mailto:Someone@Example.com", nullptr},
    {"file://localhost/etc", "file:///etc", nullptr},
    {"file:///C:/x/../..", "file:///C:/", nullptr},
    {"bucket/key.pdf", nullptr, kRelativeWithoutBase},
    {"/abs/path", nullptr, kRelativeWithoutBase},
    {"", nullptr, kRelativeWithoutBase},
    {"1http://x/", nullptr, kRelativeWithoutBase},
    {"https://", nullptr, kEmptyHost},
    {"https://user@/x", nullptr, kEmptyHost},
    {"https://:443/x", nullptr, kEmptyHost},
    {"https://\u00AD/", nullptr, kEmptyHost},
    {"https://exa mple.com/", nullptr, kInvalidDomainCharacter},
    {"https://exa<mple.com/", nullptr, kInvalidDomainCharacter},
    {"https://a%2Fb.com/", nullptr, kInvalidDomainCharacter},
    {"https://a%zzb.com/", nullptr, kInvalidDomainCharacter},
    {"https://a%00b.bücher.com/", nullptr, kInvalidDomainCharacter},
    {"foo://a<b/", nullptr, kInvalidDomainCharacter},
    {"https://xn--zz.com/", nullptr, kInvalidIdn},
    {"https://a\xEF\xBF\xBD" "b.com/", nullptr, kInvalidIdn},
};
INSTANTIATE_TEST_SUITE_P(SchemesAndHosts, UrlParseTest, ::testing::ValuesIn(kSchemesAndHosts));

// A port equal to the scheme default is dropped (0443 reads as 443), while http keeps 443 since
// its default is 80. An empty port after ":" is allowed, and 65536, an over-long digit run and
// "8a" all fail.
const Case kPorts[] = {
    {"https://example.com:443/a", "https://example.com/a", nullptr},
    {"https://example.com:0443/a", "https://example.com/a", nullptr},
    {"http://example.com:443/a", "http://example.com:443/a", nullptr},
    {"http://example.com:8080", "http://example.com:8080/", nullptr},
    {"https://example.com:/a", "https://example.com/a", nullptr},
    {"https://example.com:65535/", "https://example.com:65535/", nullptr},
    {"https://example.com:65536/", nullptr, kInvalidPort},
    {"https://example.com:99999999999999999999/", nullptr, kInvalidPort},
    {"https://example.com:8a/", nullptr, kInvalidPort},
};
INSTANTIATE_TEST_SUITE_P(Ports, UrlParseTest, ::testing::ValuesIn(kPorts));

const Case kIpAddresses[] = {
    {"http://0x7f.1/", "http://127.0.0.1/", nullptr},
    {"http://2130706433/", "http://127.0.0.1/", nullptr},
    {"http://0177.0.0.1/", "http://127.0.0.1/", nullptr},
    {"http://127.1/", "http://127.0.0.1/", nullptr},
    {"http://1.2.3.4./", "http://1.2.3.4/", nullptr},
    {"http://0x/", "http://0.0.0.0/", nullptr},
    {"http://192.168.0.257/", nullptr, kInvalidIpv4},
    {"http://1.2.3.4.5/", nullptr, kInvalidIpv4},
    {"http://4294967296/", nullptr, kInvalidIpv4},
    {"http://0x100000000/", nullptr, kInvalidIpv4},
    {"http://1.2.3.09/", nullptr, kInvalidIpv4},
    {"http://foo.0x/", nullptr, kInvalidIpv4},
    {"http://[::1]/", "http://[::1]/", nullptr},
    {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/", nullptr},
    {"http://[2001:DB8::1]/", "http://[2001:db8::1]/", nullptr},
    {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/", nullptr},
    {"http://[1:0:0:0:2:0:0:3]/", "http://[1::2:0:0:3]/", nullptr},
    {"http://[1:2:3:4:5:6:7:0]/", "http://[1:2:3:4:5:6:7:0]/", nullptr},
    {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/", nullptr},
    {"http://[::]/", "http://[::]/", nullptr},
    {"http://[::1/", nullptr, kInvalidIpv6},
    {"http://[1::2::3]/", nullptr, kInvalidIpv6},
    {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, kInvalidIpv6},
    {"http://[1:2:3:4:5:6:7]/", nullptr, kInvalidIpv6},
    {"http://[12345::]/", nullptr, kInvalidIpv6},
    {"http://[::1.2.3.256]/", nullptr, kInvalidIpv6},
    {"http://[::1.2.3]/", nullptr, kInvalidIpv6},
    {"http://[::01.2.3.4]/", nullptr, kInvalidIpv6},
};
INSTANTIATE_TEST_SUITE_P(IpAddresses, UrlParseTest, ::testing::ValuesIn(kIpAddresses));

// Dot segments, including %2e in any case, are removed, and a "." just before "?" leaves a
// trailing slash. Path bytes outside the path set and non-ASCII characters are escaped, while
// existing escapes, even %zz, are kept. The apostrophe is escaped in queries only for special
// schemes. In fragments "?" and "#" stay as they are.
const Case kPathQueryFragment[] = {
    {"https://h/a/./b/../c", "https://h/a/c", nullptr},
    {"https://h/a/%2e/b/%2E%2e/c", "https://h/a/c", nullptr},
    {"https://h/a/..", "https://h/", nullptr},
    {"https://h/..", "https://h/", nullptr},
    {"https://h/a/.?q", "https://h/a/?q", nullptr},
    {"https://h/a b/ü/{x}^`", "https://h/a%20b/%C3%BC/%7Bx%7D%5E%60", nullptr},
    {"https://h/%zz/%2F", "https://h/%zz/%2F", nullptr},
    {"https://h/p?X-Amz-Signature=ab%2Fcd&x=1", "https://h/p?X-Amz-Signature=ab%2Fcd&x=1", nullptr},
    {"https://h/p?a=%2f%41|{}^", "https://h/p?a=%2f%41|{}^", nullptr},
    {"https://h/p?a b&c=\"d\"<>", "https://h/p?a%20b&c=%22d%22%3C%3E", nullptr},
    {"https://h/p?it's", "https://h/p?it%27s", nullptr},
    {"foo://h/p?it's", "foo://h/p?it's", nullptr},
    {"https://h/p?ü", "https://h/p?%C3%BC", nullptr},
    {"https://h/p?", "https://h/p?", nullptr},
    {"https://h/p#a b`", "https://h/p#a%20b%60", nullptr},
    {"https://h/p?q#f?#", "https://h/p?q#f?#", nullptr},
};
INSTANTIATE_TEST_SUITE_P(PathQueryFragment, UrlParseTest, ::testing::ValuesIn(kPathQueryFragment));

// One row or more per parser state that the tables above leave out.
const Case kParserStates[] = {
    // Special authority without slashes, and with one slash.
    {"https:h/p", "https://h/p", nullptr},
    {"https:/h/p", "https://h/p", nullptr},
    // Userinfo: a second "@" joins the username, a second ":" goes into the password.
    {"https://a@b@h/", "https://a%40b@h/", nullptr},
    {"https://u:p:q@h/", "https://u:p%3Aq@h/", nullptr},
    {"https://:p@h/", "https://:p@h/", nullptr},
    {"https://u:@h/", "https://u@h/", nullptr},
    {"https://h:8080@x/", "https://h:8080@x/", nullptr},
    // Non-special: path or authority, opaque and empty hosts, ports kept.
    {"foo:/p", "foo:/p", nullptr},
    {"foo:/a/..//p", "foo:/.//p", nullptr},
    {"foo:///p", "foo:///p", nullptr},
    {"foo://Ü/", "foo://%C3%9C/", nullptr},
    {"foo://h:80/", "foo://h:80/", nullptr},
    {"foo://h", "foo://h", nullptr},
    {"foo://h?q", "foo://h?q", nullptr},
    {"foo://h#f", "foo://h#f", nullptr},
    {"foo://h/a\\b", "foo://h/a\\b", nullptr},
    {"foo://[::1]:9/", "foo://[::1]:9/", nullptr},
    {"foo://@h/", "foo://h/", nullptr},
    {"foo://u@/", nullptr, kEmptyHost},
    {"foo://h:x/", nullptr, kInvalidPort},
    // Opaque paths.
    {"mailto:a ?c", "mailto:a%20?c", nullptr},
    {"mailto:a b#c", "mailto:a b#c", nullptr},
    {"mailto:ü#f", "mailto:%C3%BC#f", nullptr},
    {"data:,x?y#z", "data:,x?y#z", nullptr},
    // File URLs: file, file slash and file host states.
    {"file:tmp/a", "file:///tmp/a", nullptr},
    {"file:/tmp/a", "file:///tmp/a", nullptr},
    {"file:\\\\h\\x", "file://h/x", nullptr},
    {"file://HOST/x", "file://host/x", nullptr},
    {"file://C:/x", "file:///C:/x", nullptr},
    {"file:///C|/x", "file:///C:/x", nullptr},
    {"file://", "file:///", nullptr},
    {"file://h?q#f", "file://h/?q#f", nullptr},
    {"file:///C:/..", "file:///C:/", nullptr},
    {"file://a b/", nullptr, kInvalidDomainCharacter},
    // Special path start, query and fragment right after the host.
    {"https://h", "https://h/", nullptr},
    {"https://h?q", "https://h/?q", nullptr},
    {"https://h#f", "https://h/#f", nullptr},
    {"https://h\\p", "https://h/p", nullptr},
    {"https://h/a/..?q", "https://h/?q", nullptr},
    {"https://h/a/%2e%2E#f", "https://h/#f", nullptr},
    {"https://h/p?q\u00fc#f", "https://h/p?q%C3%BC#f", nullptr},
    {"https://h/p#f\u00fc", "https://h/p#f%C3%BC", nullptr},
    // Scheme characters, and texts with no scheme.
    {"A+b-C.d://h/", "a+b-c.d://h/", nullptr},
    {"ht%74p://h/", nullptr, kRelativeWithoutBase},
    {"?q", nullptr, kRelativeWithoutBase},
    {"\x01\x1f https://h/ \x7f", "https://h/%20%7F", nullptr},
    {"\x01\x1f https://h/ \x20", "https://h/", nullptr},
};
INSTANTIATE_TEST_SUITE_P(ParserStates, UrlParseTest, ::testing::ValuesIn(kParserStates));

// host() keeps IPv6 brackets while hostForConnection() strips them. A port equal to the default is
// not stored, so port() is empty but portOrDefault() still gives 443. query() is empty when there
// is no "?" at all, an opaque URL has no host, and a file URL has an empty host of kind Empty.
TEST(UrlParts, HostPortAndQueryAccessors) {
  const Url v6 = Url::parse("https://[::1]:8443/x?q=1").value();
  EXPECT_EQ(v6.host(), "[::1]");
  EXPECT_EQ(v6.hostKind(), HostKind::Ipv6);
  EXPECT_EQ(v6.hostForConnection(), "::1");
  EXPECT_EQ(v6.port(), 8443);
  EXPECT_EQ(v6.path(), "/x");
  EXPECT_EQ(v6.query(), "q=1");
  EXPECT_FALSE(v6.fragment().has_value());

  const Url defaultPort = Url::parse("https://h:443/").value();
  EXPECT_FALSE(defaultPort.port().has_value());
  EXPECT_EQ(defaultPort.portOrDefault(), 443);
  EXPECT_FALSE(defaultPort.query().has_value());

  const Url opaque = Url::parse("mailto:x@y").value();
  EXPECT_FALSE(opaque.host().has_value());
  EXPECT_EQ(opaque.path(), "x@y");

  const Url file = Url::parse("file:///tmp/a").value();
  EXPECT_EQ(file.host(), "");
  EXPECT_EQ(file.hostKind(), HostKind::Empty);
}

}  // namespace
}  // namespace ambrel::net
