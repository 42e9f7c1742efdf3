/*
 * Exercises HttpClient end to end against a local HTTPS test server whose CA the shared client
 * trusts. It also tests the header and query helpers and EitherTlsDatabase directly. Each test
 * builds its own server, while all requests go through one process-wide client, so the server's
 * connection counts show reuse across requests. The local sendAndWait waits at most 60 seconds, so
 * a stuck request fails the test instead of hanging the run.
 */
#include "net/http_client.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <chrono>
#include <future>

#include "net/either_tls_database.h"
#include "net/tests/support/test_https_server.h"

namespace ambrel::net {
namespace {

using testing::CannedReply;
using testing::TestHttpsServer;

Url parsed(const std::string& text) {
  UrlParseResult result = Url::parse(text);
  if (!result) throw std::runtime_error(result.error());
  return std::move(result).value();
}

// Always the client keyed by the test CA, so every test in the process shares one HttpClient and
// its session.
HttpClient& client() { return HttpClient::shared({TestHttpsServer::caFile()}); }

HttpResult sendAndWait(HttpRequest request) {
  auto promise = std::make_shared<std::promise<HttpResult>>();
  auto future = promise->get_future();
  // The completion runs on the client's thread and hands the result over through the shared
  // promise.
  client().send(std::move(request), [promise](HttpResult result) { promise->set_value(std::move(result)); });
  // A guard against a hang, not a timing check.
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) throw std::runtime_error("no answer");
  return future.get();
}

HttpRequest put(const std::string& url, std::vector<HttpHeader> headers, const std::string& body) {
  // The body is copied byte for byte, and the remaining request fields keep their defaults.
  return HttpRequest{"PUT", parsed(url), std::move(headers), std::vector<std::uint8_t>(body.begin(), body.end())};
}

TEST(HttpClient, SendsTargetHeadersAndBodyAsGiven) {
  TestHttpsServer server;
  // The target mixes percent escapes, query separators and a raw quote. The server must see it
  // unchanged except for the quote, which arrives as %27.
  const std::string target = "/bucket/a%20b/key.pdf?X-Amz-Signature=ab%2Fcd%2f%41&x=1&y='";
  const HttpResult result = sendAndWait(
      put(server.url("bucket.storage.localhost", target), {{"Content-Type", "application/pdf"}}, "%PDF-1.7 body"));

  ASSERT_TRUE(result.response) << result.error;
  EXPECT_EQ(result.response->status, 200u);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].target, "/bucket/a%20b/key.pdf?X-Amz-Signature=ab%2Fcd%2f%41&x=1&y=%27");
  EXPECT_EQ(requests[0].header("Content-Type"), std::vector<std::string>{"application/pdf"});
  // 13 is the length of "%PDF-1.7 body".
  EXPECT_EQ(requests[0].header("Content-Length"), std::vector<std::string>{"13"});
  EXPECT_EQ(requests[0].header("Host"),
            std::vector<std::string>{"bucket.storage.localhost:" + std::to_string(server.port())});
  // The client adds no Authorization header of its own.
  EXPECT_TRUE(requests[0].header("Authorization").empty());
  EXPECT_EQ(requests[0].body, "%PDF-1.7 body");
}

// IPv4 only: over TLS the session names an IPv6 literal in SNI, which GnuTLS servers refuse.
TEST(HttpClient, ReachesIpv4AddressHosts) {
  TestHttpsServer server;
  for (const std::string host : {"127.0.0.1", "2130706433", "0x7f.0.0.1"}) {
    const HttpResult result = sendAndWait(put(server.url(host, "/k"), {}, "x"));
    ASSERT_TRUE(result.response) << host << ": " << result.error;
    EXPECT_EQ(result.response->status, 200u) << host;
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string port = std::to_string(server.port());
  for (const auto& request : requests)
    EXPECT_EQ(request.header("Host"), std::vector<std::string>{"127.0.0.1:" + port});
}

TEST(HttpClient, ReusesTheConnectionAndReadsOnlyRefusalBodies) {
  TestHttpsServer server;
  server.setReply("/ok", CannedReply{200, "ignored", {}});
  server.setReply("/no", CannedReply{403, "<Error>denied</Error>", {}});
  const HttpResult ok = sendAndWait(put(server.url("b.storage.localhost", "/ok"), {}, "x"));
  const HttpResult refused = sendAndWait(put(server.url("b.storage.localhost", "/no"), {}, "y"));

  ASSERT_TRUE(ok.response) << ok.error;
  EXPECT_EQ(ok.response->status, 200u);
  // A 2xx body is drained rather than kept, so it comes back empty.
  EXPECT_EQ(ok.response->body, "");
  ASSERT_TRUE(refused.response) << refused.error;
  EXPECT_EQ(refused.response->status, 403u);
  EXPECT_EQ(refused.response->body, "<Error>denied</Error>");
  EXPECT_EQ(server.requests().size(), 2u);
  // A single connection for both requests shows that draining the bodies let the session reuse it.
  EXPECT_EQ(server.connections(), 1u);

  // A kept body stops at the limit; the rest is still drained, so the connection stays usable.
  server.setReply("/long", CannedReply{500, std::string(100000, 'e'), {}});
  HttpRequest limited = put(server.url("b.storage.localhost", "/long"), {}, "z");
  // Only 10 of the 100000 bytes are kept.
  limited.keptBodyLimit = 10;
  const HttpResult cut = sendAndWait(std::move(limited));
  ASSERT_TRUE(cut.response) << cut.error;
  EXPECT_EQ(cut.response->body, std::string(10, 'e'));
  EXPECT_TRUE(sendAndWait(put(server.url("b.storage.localhost", "/ok"), {}, "x")).response);
  // The session still uses one connection after the cut body, because the remainder was drained.
  EXPECT_EQ(server.connections(), 1u);
}

// libsoup resends a request whose reused connection closes unanswered; the
// resent request must carry the whole body again, from a file or from bytes.
TEST(HttpClient, ARequestResentOnANewConnectionCarriesItsWholeBody) {
  const std::string content = "%PDF-1.7\n" + std::string(3000, 'b') + "\n%%EOF\n";
  char path[] = "/tmp/ambrel-http-body-XXXXXX";
  // mkstemp replaces the XXXXXX with a unique name and opens the file.
  const int written = mkstemp(path);
  ASSERT_GE(written, 0);
  ASSERT_EQ(write(written, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(written);

  for (const bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "file body" : "bytes body");
    TestHttpsServer server;
    // The first request opens a connection, so the second one goes out on a reused connection.
    ASSERT_TRUE(sendAndWait(put(server.url("b.storage.localhost", "/first"), {}, "x")).response);
    // The server drops the next request that arrives on a reused connection, which makes libsoup
    // restart the message on a new one.
    server.dropRequestsOnReusedConnections(1);
    HttpRequest request = put(server.url("b.storage.localhost", "/second"), {}, fromFile ? "" : content);
    // The descriptor passes to the client, which closes it.
    if (fromFile) request.fileBody = FileBody{open(path, O_RDONLY | O_CLOEXEC), content.size()};
    const HttpResult result = sendAndWait(std::move(request));

    ASSERT_TRUE(result.response) << result.error;
    EXPECT_EQ(result.response->status, 200u);
    EXPECT_EQ(server.dropped(), 1u);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The resent request must arrive on the second connection the server accepted.
    EXPECT_EQ(requests[1].connection, 2u);
    EXPECT_EQ(requests[1].header("Content-Length"), std::vector<std::string>{std::to_string(content.size())});
    EXPECT_EQ(requests[1].body.size(), content.size());
    EXPECT_TRUE(requests[1].body == content);
  }
  unlink(path);
}

TEST(HttpClient, AnswersARedirectWithoutFollowingIt) {
  TestHttpsServer server;
  const std::string elsewhere = server.url("other.storage.localhost", "/stolen");
  // The Location points at another host, and since it is not followed, the body "secret" never
  // goes there.
  server.setReply("/key", CannedReply{307, "moved", {{"Location", elsewhere}}});
  const HttpResult result = sendAndWait(put(server.url("b.storage.localhost", "/key"), {}, "secret"));

  ASSERT_TRUE(result.response) << result.error;
  EXPECT_EQ(result.response->status, 307u);
  EXPECT_EQ(result.response->body, "moved");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, RefusesInvalidHeadersBeforeConnecting) {
  TestHttpsServer server;
  // The cases cover CRLF injection, a bare LF, NUL, DEL, a space in the name and an empty name.
  const struct {
    HttpHeader header;
    std::string error;
  } cases[] = {
      {{"Content-Type", "application/pdf\r\nX-Injected: 1"}, invalidHeaderValueError("Content-Type")},
      {{"Content-Type", "application/pdf\n"}, invalidHeaderValueError("Content-Type")},
      {{"Content-Type", std::string("a\0b", 3)}, invalidHeaderValueError("Content-Type")},
      {{"Content-Type", "a\x7f"}, invalidHeaderValueError("Content-Type")},
      {{"Bad Name", "v"}, invalidHeaderNameError("Bad Name")},
      {{"", "v"}, invalidHeaderNameError("")},
  };
  for (const auto& c : cases) {
    const HttpResult result = sendAndWait(put(server.url("b.storage.localhost", "/k"), {c.header}, "x"));
    EXPECT_FALSE(result.response);
    EXPECT_EQ(result.error, c.error);
  }
  // Zero connections shows that every invalid header failed the request before connecting.
  EXPECT_EQ(server.connections(), 0u);
}

TEST(HttpClient, HeaderValueRules) {
  EXPECT_TRUE(isValidHeaderValue(""));
  EXPECT_TRUE(isValidHeaderValue("application/pdf; charset=\"x\"\t"));
  // UTF-8 bytes of 0x80 and above count as obs-text and pass.
  EXPECT_TRUE(isValidHeaderValue("caf\xC3\xA9"));  // obs-text
  EXPECT_FALSE(isValidHeaderValue("a\rb"));
  EXPECT_TRUE(isValidHeaderName("X-Amz-Meta_1"));
  // A colon is not a tchar, so it cannot appear in a name.
  EXPECT_FALSE(isValidHeaderName("Content-Type:"));
}

TEST(HttpClient, TransportFailureTextCarriesNoQuery) {
  // A port that was just free on both loopback addresses: nothing listens there.
  std::uint16_t port;
  {
    TestHttpsServer closed;
    port = closed.port();
  }
  const std::string url = "https://b.storage.localhost:" + std::to_string(port) + "/k?X-Amz-Signature=SECRET";
  const HttpResult result = sendAndWait(put(url, {}, "x"));
  EXPECT_FALSE(result.response);
  EXPECT_FALSE(result.error.empty());
  EXPECT_EQ(result.error.find("SECRET"), std::string::npos) << result.error;
}

TEST(HttpClient, ErrorTextsLoseTheQuery) {
  const Url url = parsed("https://b.storage.localhost/k?sig=abc%2F&x=1");
  EXPECT_EQ(withoutQuery("failed for https://b.storage.localhost/k?sig=abc%2F&x=1: refused", url),
            "failed for https://b.storage.localhost/k: refused");
  // Bare occurrences of the query are removed too, leaving the spaces around them.
  EXPECT_EQ(withoutQuery("sig=abc%2F&x=1 twice sig=abc%2F&x=1", url), " twice ");
  EXPECT_EQ(withoutQuery("Connection refused", url), "Connection refused");
  // An empty query leaves the text untouched even though it contains "?".
  EXPECT_EQ(withoutQuery("a?b", parsed("https://h/p?")), "a?b");
}

TEST(EitherTlsDatabase, AcceptsWhatEitherStoreVerifies) {
  const std::string dir = AMBREL_TEST_CERT_DIR;
  GError* error = nullptr;
  GTlsCertificate* server = g_tls_certificate_new_from_file((dir + "/server.pem").c_str(), &error);
  ASSERT_TRUE(server) << error->message;
  GTlsDatabase* system = g_tls_backend_get_default_database(g_tls_backend_get_default());
  GTlsDatabase* extra = g_tls_file_database_new(TestHttpsServer::caFile().c_str(), &error);
  ASSERT_TRUE(extra) << error->message;
  GTlsDatabase* either = newEitherTlsDatabase(system, extra);

  auto verify = [&](GTlsDatabase* db, const char* host) {
    GSocketConnectable* identity = g_network_address_new(host, 443);
    const GTlsCertificateFlags flags = g_tls_database_verify_chain(
        db, server, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity, nullptr, G_TLS_DATABASE_VERIFY_NONE,
        nullptr, nullptr);
    g_object_unref(identity);
    return flags;
  };
  // The system store alone rejects the test certificate.
  EXPECT_NE(verify(system, "b.storage.localhost"), 0);
  EXPECT_EQ(verify(either, "b.storage.localhost"), 0);
  // A chain the extra CA vouches for still fails when the host name does not match.
  EXPECT_NE(verify(either, "b.example.com"), 0);  // the extra CA does not lift the name check

  g_object_unref(either);
  g_object_unref(extra);
  g_object_unref(system);
  g_object_unref(server);
}

}  // namespace
}  // namespace ambrel::net
