/*
 * Tests the codec that turns page-script input into commands and command answers into replies.
 * Text messages are JSON with a command name, optional args and an optional key. Their replies are
 * a one-letter prefix plus a body: 'J' for inline JSON, 'T' for a ticket under which byte answers
 * are fetched separately. Byte-scheme bodies are frames: a 4-byte little-endian header length, a
 * JSON header naming a per-frame tag, the part sizes and the args, then the parts back to back. A
 * placeholder is an object whose only key is the tag and whose integer value indexes a part.
 */
#include "framework/bridge_codec.h"

#include <gtest/gtest.h>

namespace ambrel {
namespace {

TEST(BridgeCodec, DecodesMessagesOfThePageScript) {
  const auto plain = decodeBridgeMessage(R"({"cmd":"file_size","args":{"path":"/tmp/a.pdf","n":5}})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->name, "file_size");
  // The args are passed through as JSON unchanged, numbers included.
  EXPECT_EQ(std::get<Json>(plain->payload), (Json{{"path", "/tmp/a.pdf"}, {"n", 5}}));

  // Bytes never travel as text: a tag-like object stays an object.
  const auto lookalike = decodeBridgeMessage(R"({"key":"k1","cmd":"x","args":{"a":{"__ambrel_bytes_":"AQID"}}})");
  ASSERT_TRUE(lookalike);
  EXPECT_EQ(lookalike->key, "k1");
  EXPECT_TRUE(std::get<Json>(lookalike->payload)["a"].is_object());
  EXPECT_EQ(plain->key, "") << "a message without the window's key carries none";

  const auto noArgs = decodeBridgeMessage(R"({"cmd":"plugin:app|version"})");
  ASSERT_TRUE(noArgs);
  // A missing args field decodes as an empty object rather than null.
  EXPECT_EQ(std::get<Json>(noArgs->payload), Json::object());
}

TEST(BridgeCodec, RefusesWhatThePageScriptNeverSends) {
  // Empty or non-JSON text, a non-object, and a missing, numeric or null cmd all yield nullopt.
  for (const char* text : {"", "not json", "[]", R"({"args":{}})", R"({"cmd":5})", R"({"cmd":null})"})
    EXPECT_FALSE(decodeBridgeMessage(text)) << text;
}

TEST(BridgeCodec, EncodesTextRepliesAndSendsBytesByTicket) {
  struct Case {
    bool ok;
    Answer answer;
    const char* text;
  };
  // Keys come out sorted, so "error" precedes "ok". A failed call carries its message under
  // "error" instead of "value". Invalid UTF-8 is replaced by U+FFFD (EF BF BD) instead of failing
  // the encode.
  const Case cases[] = {
      {true, Json(nullptr), R"(J{"ok":true,"value":null})"},
      {true, Json{{"width", 1400}}, R"(J{"ok":true,"value":{"width":1400}})"},
      {false, Json("Command nope not found"), R"(J{"error":"Command nope not found","ok":false})"},
      {true, Json("bad \xFF utf-8"), "J{\"ok\":true,\"value\":\"bad \xEF\xBF\xBD utf-8\"}"},
  };
  for (const Case& c : cases) {
    // None of these answers holds bytes, so each can travel inline as text.
    EXPECT_FALSE(answerHoldsBytes(c.answer)) << c.text;
    EXPECT_EQ(encodeBridgeReply(c.ok, c.answer), c.text);
  }
  EXPECT_TRUE(answerHoldsBytes(Answer{Bytes{}}));
  // Binary found anywhere inside the JSON counts, not only an answer that is Bytes at the top
  // level.
  EXPECT_TRUE(answerHoldsBytes(Answer{Json{{"list", Json::array({1, Json::binary({7})})}}}));
  EXPECT_EQ(encodeTicketReply("5f2c"), "T5f2c");
}

// A frame as the page script builds it.
Bytes frame(const std::string& header, const std::vector<Bytes>& parts = {}) {
  // Writes the header length as 4 little-endian bytes, then the header, then each part in order
  // with no separators. For example, a 300-byte header gives the prefix 2C 01 00 00.
  Bytes out;
  const auto n = static_cast<std::uint32_t>(header.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.insert(out.end(), header.begin(), header.end());
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The fixed prefix followed by 32 hex digits, the form the decoder requires of a tag.
constexpr const char* kTag = "__ambrel_bytes_0123456789abcdef0123456789abcdef";

// `header` with every "$" replaced by the frame's tag.
std::string tagged(std::string header) {
  // The next search starts where the tag was inserted. The tag holds no '$', so the search moves
  // past it and each '$' is replaced exactly once.
  for (auto at = header.find('$'); at != std::string::npos; at = header.find('$', at)) header.replace(at, 1, kTag);
  return header;
}

TEST(BridgeCodec, DecodesFramesOfThePageScript) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));

  // When args itself is a placeholder, the whole result is the bytes of that part rather than
  // JSON.
  const auto bare = decodeBridgeFrame(frame(tagged(R"({"tag":"$","parts":[256],"args":{"$":0}})"), {all}));
  ASSERT_TRUE(bare);
  EXPECT_EQ(std::get<Bytes>(*bare), all);

  // Parts are cut from the body in the order of the sizes list (3, 0, 256). Placeholders may name
  // them in any order, and a zero-length part is valid.
  const auto nested = decodeBridgeFrame(frame(
      tagged(R"({"tag":"$","parts":[3,0,256],"args":{"path":"/x","data":{"$":2},"list":[{"$":1},{"$":0}]}})"),
      {{1, 2, 3}, {}, all}));
  ASSERT_TRUE(nested);
  const Json& args = std::get<Json>(*nested);
  EXPECT_EQ(args["path"], "/x");
  EXPECT_EQ(args["data"], Json::binary(Bytes(all)));
  EXPECT_EQ(args["list"], Json::array({Json::binary({}), Json::binary({1, 2, 3})}));

  // The page's own data is never taken for bytes: only the frame's tag names a part.
  const auto lookalike = decodeBridgeFrame(frame(
      tagged(R"({"tag":"$","parts":[1],"args":{"a":{"$":0,"b":1},"c":{"$":"0"},"e":{"__ambrel_bytes__":0},"f":{"__ambrel_bytes_":0},"d":{"$":0}}})"),
      {{9}}));
  ASSERT_TRUE(lookalike);
  const Json& kept = std::get<Json>(*lookalike);
  // Only an object whose one key is the tag, with an integer index, is replaced. "a" has an extra
  // key, "c" a string index, and "e" and "f" use keys that differ from the tag.
  for (const char* key : {"a", "c", "e", "f"}) EXPECT_TRUE(kept[key].is_object()) << key;
  EXPECT_EQ(kept["d"], Json::binary({9}));
}

TEST(BridgeCodec, RefusesMalformedFrames) {
  struct Case {
    const char* what;
    Bytes body;
  };
  Bytes longHeader = frame(tagged(R"({"tag":"$","parts":[],"args":{}})"));
  // Setting the low byte to 255 makes the prefix claim a 255-byte header while only 78 header
  // bytes follow.
  longHeader[0] = 0xFF;
  // Each case breaks one rule. The prefix and header must fit, and the header must be an object
  // with a well-formed tag, parts and args. The sizes must be non-negative and use up the body
  // exactly. Every part must be named exactly once, and a bare args placeholder is allowed only as
  // the sole part.
  const Case cases[] = {
      {"empty", {}},
      {"short prefix", {1, 0}},
      {"header past the end", longHeader},
      {"header not json", frame("nope")},
      {"header not an object", frame("[1]")},
      {"no tag", frame(R"({"parts":[],"args":{}})")},
      {"short tag", frame(R"({"tag":"__ambrel_bytes_1","parts":[],"args":{}})")},
      {"tag of another form", frame(R"({"tag":"x0123456789abcdef0123456789","parts":[],"args":{}})")},
      {"no parts", frame(tagged(R"({"tag":"$","args":{}})"))},
      {"no args", frame(tagged(R"({"tag":"$","parts":[]})"))},
      {"parts longer than the body", frame(tagged(R"({"tag":"$","parts":[4],"args":{"a":{"$":0}}})"), {{1, 2, 3}})},
      {"bytes left over", frame(tagged(R"({"tag":"$","parts":[2],"args":{"a":{"$":0}}})"), {{1, 2, 3}})},
      {"negative size", frame(tagged(R"({"tag":"$","parts":[-1],"args":{}})"))},
      {"placeholder out of range", frame(tagged(R"({"tag":"$","parts":[1],"args":{"a":{"$":1}}})"), {{1}})},
      {"bare placeholder out of range", frame(tagged(R"({"tag":"$","parts":[],"args":{"$":0}})"))},
      {"bare placeholder beside more parts", frame(tagged(R"({"tag":"$","parts":[1,1],"args":{"$":0}})"), {{1}, {2}})},
      {"a part named twice", frame(tagged(R"({"tag":"$","parts":[1],"args":{"a":{"$":0},"b":{"$":0}}})"), {{1}})},
      {"a part never named", frame(tagged(R"({"tag":"$","parts":[1,1],"args":{"a":{"$":0}}})"), {{1}, {2}})},
  };
  for (const Case& c : cases) EXPECT_FALSE(decodeBridgeFrame(c.body)) << c.what;
}

TEST(BridgeCodec, OnePartRepeatedManyTimesIsRefusedWithoutCopies) {
  std::string args = "[";
  // 1500 placeholders all name part 0. Refusal is expected because a part is named more than once;
  // expanding every reference would copy the 1 MiB part 1500 times, about 1.5 GiB.
  for (int i = 0; i < 1500; ++i) args += std::string(i ? "," : "") + "{\"$\":0}";
  args += "]";
  const Bytes big(1 << 20, 7);
  EXPECT_FALSE(decodeBridgeFrame(frame(tagged(R"({"tag":"$","parts":[1048576],"args":)" + args + "}"), {big})));
}

std::string text(const Bytes& body) { return std::string(body.begin(), body.end()); }

TEST(BridgeCodec, EncodesByteSchemeResponses) {
  struct Case {
    bool ok;
    Answer answer;
    int status;
    const char* type;
    std::string body;
  };
  // Raw bytes go out unchanged with kBytesType, and successful JSON as compact text with
  // kJsonType. Any failure gets status 400 as text: a string error without its quotes, any other
  // error as its JSON.
  const Case cases[] = {
      {true, Bytes{0, 'a', 255}, 200, kBytesType, std::string("\0a\xFF", 3)},
      {true, Json{{"n", 1}}, 200, kJsonType, R"({"n":1})"},
      {false, Json("invalid args `path` for command `x`"), 400, kTextType, "invalid args `path` for command `x`"},
      {false, Json{{"code", 5}}, 400, kTextType, R"({"code":5})"},
  };
  for (const Case& c : cases) {
    const BridgeResponse r = encodeBridgeResponse(c.ok, c.answer);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.contentType, c.type) << c.body;
    EXPECT_EQ(text(r.body), c.body);
  }

  // JSON holding bytes: a frame whose header points into the parts.
  const BridgeResponse r = encodeBridgeResponse(
      true, Json{{"name", "a"}, {"data", Json::binary({1, 2})}, {"more", Json::array({Json::binary({3})})}});
  EXPECT_EQ(r.contentType, kFrameType);
  ASSERT_GT(r.body.size(), 4u);
  // Reads the 4-byte little-endian header length back, the inverse of the frame helper above.
  const std::size_t headerSize = r.body[0] | (r.body[1] << 8) | (r.body[2] << 16) | (r.body[3] << 24);
  const Json header = Json::parse(r.body.begin() + 4, r.body.begin() + 4 + headerSize);
  const std::string tag = header.at("tag").get<std::string>();
  EXPECT_TRUE(tag.starts_with(kBytesTag) && tag.size() == std::string(kBytesTag).size() + 32) << tag;
  // Part sizes follow the walk over the sorted keys: the 2 bytes under "data" first, then the 1
  // byte inside "more".
  EXPECT_EQ(header.at("parts"), Json::array({2, 1}));
  EXPECT_EQ(header.at("value"), (Json{{"data", {{tag, 0}}}, {"more", Json::array({Json{{tag, 1}}})}, {"name", "a"}}));
  // The parts follow the header directly, with nothing between or after them.
  EXPECT_EQ(Bytes(r.body.begin() + 4 + headerSize, r.body.end()), (Bytes{1, 2, 3}));
  // Each frame has a tag of its own.
  const BridgeResponse again = encodeBridgeResponse(true, Json{{"data", Json::binary({1})}});
  EXPECT_EQ(std::string(again.body.begin(), again.body.end()).find(tag), std::string::npos);
}

TEST(BridgeCodec, SplitsByteSchemePaths) {
  struct Case {
    const char* path;
    bool ok;
    const char* token;
    const char* route;
    const char* rest;
  };
  // Paths take the form /token/route/rest, and rest is percent-decoded after splitting, so an
  // encoded %2F stays inside rest. An empty token or rest, a missing segment or a missing leading
  // slash is refused.
  const Case cases[] = {
      {"/abc/call/plugin%3Afs%7Cwrite_file", true, "abc", "call", "plugin:fs|write_file"},
      {"/abc/answer/1234-5678", true, "abc", "answer", "1234-5678"},
      {"/abc/call/a%2Fb", true, "abc", "call", "a/b"},
      {"/abc/call/", false, "", "", ""},
      {"/abc/call", false, "", "", ""},
      {"//call/x", false, "", "", ""},
      {"abc/call/x", false, "", "", ""},
      {"", false, "", "", ""},
  };
  for (const Case& c : cases) {
    const auto route = parseBridgePath(c.path);
    ASSERT_EQ(route.has_value(), c.ok) << c.path;
    if (!route) continue;
    EXPECT_EQ(route->token, c.token);
    EXPECT_EQ(route->route, c.route);
    EXPECT_EQ(route->rest, c.rest);
  }
}

}  // namespace
}  // namespace ambrel
