/*
 * Tests BridgeTransport, which joins the access check, the codec and a command handler into the
 * two ways the page reaches native code. onMessage checks and decodes text messages and answers
 * through a reply callback, parking byte answers as tickets. A byte-scheme request first goes
 * through onByteRequest, then through onByteCall with its body. onByteRequest either answers at
 * once with a refusal, a bad-route error or a ticket's answer, or returns nothing and names the
 * command. Size limits are enforced before decoding, and after documentChanged earlier tickets no
 * longer answer.
 */
#include "framework/bridge_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ambrel {
namespace {

const std::string kSecret(64, 's');
const std::string kPage = "ambrel://localhost/index.html";

// A transport whose commands answer at once: "echo" resolves with its
// arguments, "bytes" with three bytes, "drop" forgets its request unanswered,
// anything else is rejected.
struct Harness {
  // Names of the commands the handler actually ran, used to show that refused requests never reach
  // it.
  std::vector<std::string> ran;
  // Each branch settles the resolver at most once. "drop" returns without settling it, so the
  // transport itself must still produce a reply.
  BridgeTransport transport{BridgeAccess(AppOrigin(), kSecret), [this](Request request) {
                              ran.push_back(request.name);
                              if (request.name == "echo") return request.resolver.resolve(std::get<Json>(request.payload));
                              if (request.name == "bytes") return request.resolver.resolveBytes(Bytes{1, 2, 3});
                              if (request.name == "drop") return;
                              request.resolver.reject("Command " + request.name + " not found");
                            }};

  std::string message(const std::string& text, const std::string& page = kPage) {
    // Stays "(none)" if the transport never calls back, so a missing reply shows up in the
    // comparison.
    std::string reply = "(none)";
    transport.onMessage(text, page, [&](std::string r) { reply = std::move(r); });
    return reply;
  }
  // The token is left empty because byte calls carry the secret in the path, which onByteRequest
  // receives separately.
  ByteCall caller() const { return ByteCall{"ambrel://localhost", kPage, true, "POST", {}}; }
};

std::string text(const Bytes& body) { return std::string(body.begin(), body.end()); }

TEST(BridgeTransport, MessagesNeedTheSecretAndAnswerAsTextOrByTicket) {
  Harness h;
  const std::string refused = R"(J{"error":"the bridge answers only the app's own page","ok":false})";
  // The same refusal text comes back whether the key is missing or wrong, the page is foreign, or
  // the text isn't JSON at all.
  EXPECT_EQ(h.message(R"({"cmd":"echo","args":{"a":1}})"), refused);
  EXPECT_EQ(h.message(R"({"key":"wrong","cmd":"echo"})"), refused);
  EXPECT_EQ(h.message(R"({"key":")" + kSecret + R"(","cmd":"echo"})", "https://evil.example/"), refused);
  EXPECT_EQ(h.message("not json"), refused) << "nothing without the secret reaches the decoder's answer";
  EXPECT_TRUE(h.ran.empty());

  EXPECT_EQ(h.message(R"({"key":")" + kSecret + R"(","cmd":"echo","args":{"a":1}})"), R"(J{"ok":true,"value":{"a":1}})");
  EXPECT_EQ(h.message(R"({"key":")" + kSecret + R"(","cmd":"nope"})"), R"(J{"error":"Command nope not found","ok":false})");

  const std::string ticketReply = h.message(R"({"key":")" + kSecret + R"(","cmd":"bytes"})");
  // A bytes answer comes back as 'T' plus a ticket, which is then fetched over the byte scheme's
  // answer route.
  ASSERT_EQ(ticketReply.front(), 'T');
  const std::string ticket = ticketReply.substr(1);
  std::string name;
  const auto answer = h.transport.onByteRequest(h.caller(), "/" + kSecret + "/answer/" + ticket, name);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, (Bytes{1, 2, 3}));
  const auto again = h.transport.onByteRequest(h.caller(), "/" + kSecret + "/answer/" + ticket, name);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 400) << "a ticket answers once";
}

TEST(BridgeTransport, ACallItsCommandForgetsIsAnsweredThatItGaveNoAnswer) {
  Harness h;
  // The transport supplies this error reply when the handler returns without resolving or
  // rejecting.
  EXPECT_EQ(h.message(R"({"key":")" + kSecret + R"(","cmd":"drop"})"), R"(J{"error":"the command gave no answer","ok":false})");

  std::string name;
  // nullopt from onByteRequest means the path passed and the body should follow; name receives the
  // command.
  ASSERT_FALSE(h.transport.onByteRequest(h.caller(), "/" + kSecret + "/call/drop", name));
  const std::string header = R"({"tag":"__ambrel_bytes_0123456789abcdef0123","parts":[],"args":{}})";
  // Only the low length byte is set, which works because this header is shorter than 256 bytes.
  Bytes body{static_cast<std::uint8_t>(header.size()), 0, 0, 0};
  body.insert(body.end(), header.begin(), header.end());
  std::optional<BridgeResponse> response;
  h.transport.onByteCall(name, body, [&](BridgeResponse r) { response = std::move(r); });
  ASSERT_TRUE(response);
  EXPECT_NE(response->status, 200);
  EXPECT_EQ(text(response->body), kNoAnswer);

  // Answered and then dropped: the answer stands alone.
  int replies = 0;
  h.transport.onMessage(R"({"key":")" + kSecret + R"(","cmd":"echo","args":{}})", kPage, [&](std::string) { ++replies; });
  EXPECT_EQ(replies, 1);
}

TEST(BridgeTransport, ByteCallsAreCheckedRoutedAndDecoded) {
  Harness h;
  std::string name;
  const auto refused = h.transport.onByteRequest(h.caller(), "/wrong/call/echo", name);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(text(refused->body), kBridgeRefused);
  ByteCall frame = h.caller();
  frame.originHeader = "null";
  // A "null" Origin is refused like a wrong token, while a right token with an unknown route gets
  // 400 instead.
  EXPECT_EQ(h.transport.onByteRequest(frame, "/" + kSecret + "/call/echo", name)->status, 403);
  EXPECT_EQ(h.transport.onByteRequest(h.caller(), "/" + kSecret + "/other/echo", name)->status, 400);

  EXPECT_FALSE(h.transport.onByteRequest(h.caller(), "/" + kSecret + "/call/echo", name));
  EXPECT_EQ(name, "echo");
  // The placeholder names part 0, whose two bytes 7 and 8 follow the header. echo returns that
  // binary, so the reply is a frame.
  const std::string header = R"({"tag":"__ambrel_bytes_0123456789abcdef0123","parts":[2],"args":{"d":{"__ambrel_bytes_0123456789abcdef0123":0}}})";
  Bytes body{static_cast<std::uint8_t>(header.size()), 0, 0, 0};
  body.insert(body.end(), header.begin(), header.end());
  body.insert(body.end(), {7, 8});
  BridgeResponse response;
  h.transport.onByteCall(name, body, [&](BridgeResponse r) { response = std::move(r); });
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.contentType, kFrameType) << "the echoed bytes come back in a frame";

  // A 2-byte body cannot even hold the length prefix, and here the body is missing altogether.
  // Both get 400 without running the command, which is why ran lists echo only once.
  h.transport.onByteCall(name, Bytes{1, 2}, [&](BridgeResponse r) { response = std::move(r); });
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(text(response.body), kInvalidBridgeMessage);
  h.transport.onByteCall(name, std::nullopt, [&](BridgeResponse r) { response = std::move(r); });
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(h.ran, std::vector<std::string>{"echo"});
}

// A request over its limit is answered at once with the limit and never
// decoded or run; one at the limit still runs.
TEST(BridgeTransport, RequestsOverTheirLimitAreRefusedUndecoded) {
  Harness h;
  // Pads the string field with 'x' so the whole message is exactly size bytes, for example
  // kMaxRequestJsonBytes in the accepted case.
  const auto message = [&](std::size_t size) {
    std::string text = R"({"key":")" + kSecret + R"(","cmd":"echo","args":{"s":")";
    const std::string end = R"("}})";
    text.append(size - text.size() - end.size(), 'x');
    return text + end;
  };
  // One byte over the limit is refused with the limit in the reply, and the handler never runs.
  EXPECT_EQ(h.message(message(kMaxRequestJsonBytes + 1)),
            R"x(J{"error":"request too large (more than 64 MiB)","ok":false})x");
  EXPECT_TRUE(h.ran.empty());
  EXPECT_EQ(h.message(message(kMaxRequestJsonBytes)).substr(0, 12), R"(J{"ok":true,)");

  const std::string tag = "__ambrel_bytes_0123456789abcdef0123";
  // Builds a frame whose header is exactly headerSize bytes, with spaces padding the string field
  // before the 3-byte closing. After the header come partSize bytes of 7, the single part named
  // under "d".
  const auto frame = [&](std::size_t headerSize, std::size_t partSize) {
    std::string header = R"({"tag":")" + tag + R"(","parts":[)" + std::to_string(partSize) + R"(],"args":{"d":{")" +
                         tag + R"(":0},"s":")";
    header.append(headerSize - header.size() - 3, ' ');
    header += R"("}})";
    Bytes body(4 + header.size() + partSize, 7);
    for (int i = 0; i < 4; ++i) body[i] = static_cast<std::uint8_t>(header.size() >> (8 * i));
    std::copy(header.begin(), header.end(), body.begin() + 4);
    return body;
  };
  std::string name;
  ASSERT_FALSE(h.transport.onByteRequest(h.caller(), "/" + kSecret + "/call/echo", name));
  struct Case {
    const char* what;
    std::size_t headerSize;
    std::size_t partSize;
    int status;
    std::string text;
  };
  // For the body case, 4 prefix bytes + 200 header bytes + (kMaxRequestBodyBytes - 203) part bytes
  // total kMaxRequestBodyBytes + 1, one byte over the body limit.
  const Case cases[] = {
      {"a header over its limit", kMaxRequestJsonBytes + 1, 16, 413, "request too large (more than 64 MiB)"},
      {"a body over its limit", 200, kMaxRequestBodyBytes - 203, 413, "request too large (more than 1088 MiB)"},
      {"a header at its limit", kMaxRequestJsonBytes, 16, 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.ran.clear();
    BridgeResponse response;
    // Every case reuses the name set by the single onByteRequest above.
    h.transport.onByteCall(name, frame(c.headerSize, c.partSize), [&](BridgeResponse r) { response = std::move(r); });
    EXPECT_EQ(response.status, c.status);
    if (c.status != 200) {
      EXPECT_EQ(text(response.body), c.text);
      EXPECT_TRUE(h.ran.empty());
    }
  }
}

TEST(BridgeTransport, ANewDocumentCannotFetchTheOldOnesAnswers) {
  Harness h;
  const std::string ticket = h.message(R"({"key":")" + kSecret + R"(","cmd":"bytes"})").substr(1);
  // After the document changes, the ticket issued to the old page gets a 400 instead of its bytes.
  h.transport.documentChanged();
  std::string name;
  EXPECT_EQ(h.transport.onByteRequest(h.caller(), "/" + kSecret + "/answer/" + ticket, name)->status, 400);
}

}  // namespace
}  // namespace ambrel
