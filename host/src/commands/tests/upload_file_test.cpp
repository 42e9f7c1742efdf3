/*
 * Tests uploadFile against a local HTTPS server reached through host names under
 * ".storage.localhost". The fixture gives every test a HostConfig with that suffix and the
 * server's CA file, a scope that allows the whole tree, a temporary folder and a running server.
 * The tests check the PUT the server receives and the validation of URLs, paths and content types
 * before anything is sent. They also check how S3 error replies become short rejection texts, and
 * that held-open uploads do not block other work. Answer wraps a Capture so each upload's outcome
 * can be awaited from the test thread.
 */
#include "commands/upload_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "commands/local_file.h"
#include "framework/system_error.h"
#include "net/http_client.h"
#include "net/url.h"
#include "net/tests/support/test_https_server.h"
#include "testing/reply.h"
#include "testing/temp_folder.h"

namespace ambrel::commands {
namespace {

using net::testing::CannedReply;
using net::testing::TestHttpsServer;

// One answer of the bridge, waited for from the test's thread.
class Answer final {
 public:
  Resolver resolver() const { return capture_.resolver(); }
  // ok(), rejection() and value() all wait for the answer first.
  bool ok() const { return reply().ok; }
  std::string rejection() const {
    const testing::Reply answer = reply();
    // A resolved answer is rendered as text too, so a comparison against an expected error shows
    // what came back instead.
    return answer.ok ? "(resolved with " + answer.json().dump() + ")" : answer.text();
  }
  Json value() const { return reply().json(); }
  // Checks without waiting whether the upload has answered yet.
  bool answered() const { return capture_.now().has_value(); }

 private:
  // Waits for the answer (the bound only guards against a hang).
  testing::Reply reply() const {
    // Throwing makes gtest record the test as failed instead of reading a missing reply.
    const auto answer = capture_.wait(std::chrono::seconds(60));
    if (!answer) throw std::runtime_error("upload_file never answered");
    return *answer;
  }
  testing::Capture capture_;
};

class UploadFileTest : public ::testing::Test {
 protected:
  UploadFileTest() {
    // Upload hosts must end in this suffix and have a label in front of it, as the refused bare
    // and lookalike hosts below show.
    config_.storageHostSuffix = ".storage.localhost";
    // Lets the client trust the test server's certificate.
    config_.extraCaFile = TestHttpsServer::caFile();
    // Every path is in scope, so only URL, file and reply handling decide the outcome.
    scope_.allowTree("/");
  }

  std::string writeFile(const std::string& name, const std::string& content) {
    return temp_.write(name, content).string();
  }
  std::string missingFile() const { return (temp_.path() / "missing.pdf").string(); }

  void upload(Answer& answer, const std::string& path, const std::string& url,
              const std::string& contentType = "application/pdf") {
    // Builds the request exactly as the bridge would, with path, url and contentType keys.
    uploadFile(Request{"upload_file", Json{{"path", path}, {"url", url}, {"contentType", contentType}},
                       answer.resolver()},
               config_, scope_);
  }
  std::string storageUrl(const std::string& pathAndQuery, const std::string& host = "bucket.storage.localhost") {
    // The URL points at the test server's port under the given host name.
    return server_.url(host, pathAndQuery);
  }

  HostConfig config_;
  FileScope scope_;
  testing::TempFolder temp_;
  TestHttpsServer server_;
};

TEST_F(UploadFileTest, PutsTheFileToTheSignedUrlAndAnswersNull) {
  std::string content;
  // 3 MiB plus 17 bytes of a repeating pattern, i * 7 % 256, so the body spans several read blocks
  // and order errors would show.
  for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) content += static_cast<char>(i * 7 % 256);  // several read blocks
  const std::string file = writeFile("sheet A.pdf", content);
  server_.setReply("/bucket/key.pdf", CannedReply{204, "", {}});
  // The query mixes upper- and lower-case percent escapes. The target seen by the server must
  // match byte for byte, because the signature covers it.
  const std::string target = "/bucket/key.pdf?X-Amz-Signature=ab%2Fcd%2f&X-Amz-Credential=a%2Fb&x=1";

  Answer answer;
  upload(answer, file, storageUrl(target));
  ASSERT_TRUE(answer.ok()) << answer.rejection();
  EXPECT_EQ(answer.value(), Json(nullptr));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].target, target);
  EXPECT_EQ(requests[0].header("Content-Type"), std::vector<std::string>{"application/pdf"});
  EXPECT_EQ(requests[0].header("Content-Length"), std::vector<std::string>{std::to_string(content.size())});
  // No Authorization header is sent: the signed query string is the only credential.
  EXPECT_TRUE(requests[0].header("Authorization").empty());
  EXPECT_TRUE(requests[0].body == content);
}

TEST_F(UploadFileTest, EmptyFileIsSentWithLengthZero) {
  Answer answer;
  upload(answer, writeFile("empty.pdf", ""), storageUrl("/empty"));
  ASSERT_TRUE(answer.ok()) << answer.rejection();
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Content-Length"), std::vector<std::string>{"0"});
  EXPECT_EQ(requests[0].body, "");
}

TEST_F(UploadFileTest, NormalisesSchemeAndInternationalHost) {
  const std::string file = writeFile("a.pdf", "%PDF");
  Answer answer;
  // An upper-case scheme and a mixed-case non-ASCII host are accepted. The Host header carries the
  // lower-case IDNA form "xn--bcher-kva.storage.localhost" with the port, and the given content
  // type is sent unchanged.
  upload(answer, file, "HTTPS://Bücher.Storage.Localhost:" + std::to_string(server_.port()) + "/k", "text/plain");
  ASSERT_TRUE(answer.ok()) << answer.rejection();
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Host"),
            std::vector<std::string>{"xn--bcher-kva.storage.localhost:" + std::to_string(server_.port())});
  EXPECT_EQ(requests[0].header("Content-Type"), std::vector<std::string>{"text/plain"});
}

TEST_F(UploadFileTest, RefusesUrlsBeforeTouchingTheFile) {
  const std::string existing = writeFile("a.pdf", "%PDF");
  const std::string port = std::to_string(server_.port());
  const struct {
    std::string url;
    std::string error;
  } cases[] = {
      {"http://bucket.storage.localhost:" + port + "/k", kNonHttpsUploadRefused},
      {"HTTP://bucket.storage.localhost/k", kNonHttpsUploadRefused},
      {"file:///etc/passwd", kNonHttpsUploadRefused},
      {"key.pdf", std::string(kInvalidUploadUrlPrefix) + "relative URL without a base"},
      {"https://:443/k", std::string(kInvalidUploadUrlPrefix) + "empty host"},
      {"https://bucket.storage.localhost:65536/k", std::string(kInvalidUploadUrlPrefix) + "invalid port number"},
      {"https://bu cket.storage.localhost/k", std::string(kInvalidUploadUrlPrefix) + "invalid domain character"},
      {"https://[::1/k", std::string(kInvalidUploadUrlPrefix) + "invalid IPv6 address"},
      {"https://storage.localhost:" + port + "/k", unexpectedUploadHost("storage.localhost")},
      {"https://evilstorage.localhost:" + port + "/k", unexpectedUploadHost("evilstorage.localhost")},
      {"https://b.storage.localhost.example.com/k", unexpectedUploadHost("b.storage.localhost.example.com")},
      {"https://b.storage.localhost./k", unexpectedUploadHost("b.storage.localhost.")},
      {"https://[::1]:" + port + "/k", unexpectedUploadHost("[::1]")},
      {"https://0x7f.1:" + port + "/k", unexpectedUploadHost("127.0.0.1")},
  };
  for (const auto& c : cases) {
    // Each URL is tried with an existing and a missing file. Both give the URL's error, so the URL
    // is judged before the file is opened.
    for (const std::string& path : {existing, missingFile()}) {
      Answer answer;
      upload(answer, path, c.url);
      EXPECT_EQ(answer.rejection(), c.error) << c.url << " with " << path;
    }
  }
  // The host is shown as Some("...") or as None when absent.
  EXPECT_EQ(unexpectedUploadHost("h"), "refusing upload to unexpected host: Some(\"h\")");
  EXPECT_EQ(unexpectedUploadHost(std::nullopt), "refusing upload to unexpected host: None");
  // None of the refused URLs led to a connection.
  EXPECT_EQ(server_.connections(), 0u);
}

TEST_F(UploadFileTest, UnreadableFileSendsNothing) {
  const std::string folder = temp_.path().string();
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {missingFile(), uploadReadFailedPrefix(missingFile()) + osErrorText(ENOENT)},
      {folder, uploadReadFailedPrefix(folder) + osErrorText(EISDIR)},
      {std::string("a\0b", 3), uploadReadFailedPrefix(std::string("a\0b", 3)) + kNulInPath},
  };
  for (const auto& c : cases) {
    Answer answer;
    upload(answer, c.path, storageUrl("/k?sig=1"));
    EXPECT_EQ(answer.rejection(), c.error);
  }
  // Worked form of the first case: "read " + path + ": No such file or directory (os error 2)".
  EXPECT_EQ(uploadReadFailedPrefix(missingFile()) + osErrorText(ENOENT),
            "read " + missingFile() + ": No such file or directory (os error 2)");
  // A file that cannot be read sends nothing to the server.
  EXPECT_EQ(server_.connections(), 0u);
}

TEST_F(UploadFileTest, RefusalsCarryStatusAndAShortText) {
  const std::string file = writeFile("a.pdf", "%PDF");
  std::string multiByte;
  // 300 copies of a two-byte character, 600 bytes in total.
  for (int i = 0; i < 300; ++i) multiByte += "\xC3\xA9";  // é
  const std::string xmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // An error document longer than any excerpt: its message sits past the first 200 characters.
  const std::string padded = xmlHead + "<Error><Code>AccessDenied</Code><Resource>/" + std::string(400, 'k') +
                             "</Resource><Message>Request has expired</Message></Error>";
  // Texts read "S3 <status>: " plus an excerpt. 500 'x' are cut to 200, and 300 two-byte
  // characters to their first 400 bytes, so the limit counts characters. The 0xFF byte becomes
  // U+FFFD. An XML error gives "Message (Code)", or the Code alone, with entities decoded and
  // whitespace trimmed. HTML, or an empty Code with a blank Message, falls back to the status
  // reason phrase.
  const struct {
    CannedReply reply;
    std::string error;
  } cases[] = {
      {{403, "", {}}, "S3 403: "},
      {{500, std::string(500, 'x'), {}}, "S3 500: " + std::string(200, 'x')},
      {{400, multiByte, {}}, "S3 400: " + multiByte.substr(0, 400)},
      {{403, "\xFF<Error>", {}}, "S3 403: \uFFFD<Error>"},
      {{300, "plain", {}}, "S3 300: plain"},
      {{307, "moved", {{"Location", storageUrl("/elsewhere", "other.storage.localhost")}}}, "S3 307: moved"},
      {{403, xmlHead + "<Error><Code>AccessDenied</Code><Message>Request has expired</Message></Error>", {}},
       "S3 403: Request has expired (AccessDenied)"},
      {{403, padded, {}}, "S3 403: Request has expired (AccessDenied)"},
      {{403, "\n  <Error><Code>SignatureDoesNotMatch</Code></Error>", {}}, "S3 403: SignatureDoesNotMatch"},
      {{400, "<Error><Message>\n  a &amp; b &lt;c&gt;\t&quot;d&quot;  </Message></Error>", {}},
       "S3 400: a & b <c> \"d\""},
      {{500, "<html><body><h1>Internal error</h1></body></html>", {}}, "S3 500: Internal Server Error"},
      {{403, "<Error><Code></Code><Message>  </Message></Error>", {}}, "S3 403: Forbidden"},
  };
  // Each case gets its own path so its canned reply cannot be confused with another's.
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = "/case" + std::to_string(++n);
    server_.setReply(path, c.reply);
    Answer answer;
    upload(answer, file, storageUrl(path + "?X-Amz-Signature=s"));
    EXPECT_EQ(answer.rejection(), c.error) << path;
  }
  // The redirect was answered, not followed.
  EXPECT_EQ(server_.requests().size(), std::size(cases));
}

TEST_F(UploadFileTest, ContentTypeThatIsNoHeaderValueSendsNothing) {
  const std::string file = writeFile("a.pdf", "%PDF");
  // A CR/LF injection, a trailing newline and an embedded NUL each fail with kPutFailedPrefix, and
  // none opens a connection.
  for (const std::string& contentType : {std::string("application/pdf\r\nX-Amz-Acl: public-read"),
                                         std::string("application/pdf\n"), std::string("a\0b", 3)}) {
    Answer answer;
    upload(answer, file, storageUrl("/k"), contentType);
    const std::string text = answer.rejection();
    EXPECT_EQ(text.rfind(kPutFailedPrefix, 0), 0u) << text;
  }
  EXPECT_EQ(server_.connections(), 0u);
}

TEST_F(UploadFileTest, TransportFailureIsReportedWithoutTheSignedQuery) {
  const std::string file = writeFile("a.pdf", "%PDF");
  std::string url;
  {
    TestHttpsServer gone;  // its port is free again once it stops
    url = gone.url("bucket.storage.localhost", "/k?X-Amz-Signature=SECRET");
  }
  Answer answer;
  upload(answer, file, url);
  const std::string text = answer.rejection();
  // The failure is reported with the PUT prefix, and the signed query's secret value is left out
  // of the text.
  EXPECT_EQ(text.rfind(kPutFailedPrefix, 0), 0u) << text;
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
}

TEST_F(UploadFileTest, ConcurrentUploadsAreBothAnswered) {
  const std::string first = writeFile("1.pdf", "first");
  const std::string second = writeFile("2.pdf", "second");
  // The server withholds its replies until two requests are open at once. A serialising client
  // would therefore never get either answer.
  server_.holdRepliesUntilConcurrent(2);
  Answer a, b;
  upload(a, first, storageUrl("/1"));
  upload(b, second, storageUrl("/2"));
  EXPECT_TRUE(a.ok()) << a.rejection();
  EXPECT_TRUE(b.ok()) << b.rejection();
  // Shows that both PUTs were open at the server at the same moment.
  EXPECT_EQ(server_.maxConcurrent(), 2u);
  EXPECT_EQ(server_.requests().size(), 2u);
}

// Uploads whose bodies the storage has not read yet all stay in flight at once:
// one intake's six, and the twelve of two intakes (the host sets no limit of its
// own). Meanwhile a file_size and a request to another host are answered.
TEST_F(UploadFileTest, UploadsHeldOpenByTheStorageAreAllInFlightWhileOtherWorkIsAnswered) {
  // Larger than the loopback socket buffers: each PUT waits on the server mid-body.
  const std::size_t length = 16 * 1024 * 1024;
  // 16 MiB of one repeated byte: far larger than the loopback buffers, so every PUT stalls
  // mid-body while the server holds it.
  const std::string file = writeFile("large.pdf", std::string(length, '%'));
  for (const std::size_t count : {std::size_t{6}, std::size_t{12}}) {
    SCOPED_TRACE(std::to_string(count) + " uploads");
    TestHttpsServer server;
    // The server reads the headers but not the bodies, until releaseBodies().
    server.holdBodies();
    std::vector<Answer> answers(count);
    for (std::size_t i = 0; i < count; ++i)
      upload(answers[i], file, server.url("bucket.storage.localhost", "/up/" + std::to_string(i) + "?X-Amz-Signature=s"));
    // All count PUTs must reach the server at once. With 12 this shows there is no cap of six per
    // client.
    ASSERT_TRUE(server.waitForHeldBodies(count, std::chrono::seconds(60)))
        << "PUTs in flight at the storage: " << server.heldBodies();

    testing::Capture size;
    // fileSize is called directly with the fixture's scope. It must answer with the file's length
    // while the uploads are stalled.
    fileSize(Request{"file_size", Json{{"path", file}}, size.resolver()}, scope_);
    const auto measured = size.wait(std::chrono::seconds(60));
    ASSERT_TRUE(measured) << "file_size gave no answer while the uploads were held";
    EXPECT_TRUE(measured->ok) << measured->error();
    EXPECT_EQ(measured->json(), Json(length));

    net::UrlParseResult other = net::Url::parse(server.url("api.storage.localhost", "/status"));
    ASSERT_TRUE(other) << other.error();
    // A GET to another host on the same server, through the shared client, must still complete
    // with status 200 during the held uploads.
    const net::HttpResult fetched = net::HttpClient::shared({config_.extraCaFile})
                                        .sendAndWait(net::HttpRequest{.method = "GET", .url = std::move(other).value()});
    ASSERT_TRUE(fetched.response) << fetched.error;
    EXPECT_EQ(fetched.response->status, 200u);

    EXPECT_EQ(server.heldBodies(), count);
    // No upload may answer while its body is still held.
    for (const Answer& answer : answers) EXPECT_FALSE(answer.answered());
    server.releaseBodies();
    for (const Answer& answer : answers) EXPECT_TRUE(answer.ok()) << answer.rejection();
    std::size_t complete = 0;
    // Counts the PUTs whose received body had the full 16 MiB, one per upload.
    for (const auto& request : server.requests())
      if (request.method == "PUT" && request.bodySize == length) ++complete;
    EXPECT_EQ(complete, count);
  }
}

TEST_F(UploadFileTest, ArgumentsAreDecodedInOrder) {
  const struct {
    Json args;
    std::string error;
  } cases[] = {
      {Json::object(), "invalid args `path` for command `upload_file`: command upload_file missing required key path"},
      {Json{{"path", "p"}, {"contentType", "c"}},
       "invalid args `url` for command `upload_file`: command upload_file missing required key url"},
      {Json{{"path", "p"}, {"url", 5}, {"contentType", "c"}},
       "invalid args `url` for command `upload_file`: invalid type: integer `5`, expected a string"},
      {Json{{"path", "p"}, {"url", "http://x/"}},
       "invalid args `contentType` for command `upload_file`: command upload_file missing required key contentType"},
  };
  for (const auto& c : cases) {
    Answer answer;
    uploadFile(Request{"upload_file", c.args, answer.resolver()}, config_, scope_);
    EXPECT_EQ(answer.rejection(), c.error);
  }
}

}  // namespace
}  // namespace ambrel::commands
