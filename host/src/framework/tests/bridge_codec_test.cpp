#include "framework/bridge_codec.h"

#include <gtest/gtest.h>

namespace ambrel {
namespace {

TEST(BridgeCodec, DecodesMessagesOfThePageScript) {
  const auto plain = decodeBridgeMessage(R"({"cmd":"file_size","args":{"path":"/tmp/a.pdf","n":5}})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->name, "file_size");
  EXPECT_EQ(std::get<Json>(plain->payload), (Json{{"path", "/tmp/a.pdf"}, {"n", 5}}));

  // Bytes never travel as text: a tag-like object stays an object.
  const auto lookalike = decodeBridgeMessage(R"({"cmd":"x","args":{"a":{"__ambrel_bytes__":"AQID"}}})");
  ASSERT_TRUE(lookalike);
  EXPECT_TRUE(std::get<Json>(lookalike->payload)["a"].is_object());

  const auto noArgs = decodeBridgeMessage(R"({"cmd":"plugin:app|version"})");
  ASSERT_TRUE(noArgs);
  EXPECT_EQ(std::get<Json>(noArgs->payload), Json::object());
}

TEST(BridgeCodec, RefusesWhatThePageScriptNeverSends) {
  for (const char* text : {"", "not json", "[]", R"({"args":{}})", R"({"cmd":5})", R"({"cmd":null})"})
    EXPECT_FALSE(decodeBridgeMessage(text)) << text;
}

TEST(BridgeCodec, EncodesTextRepliesAndSendsBytesByTicket) {
  struct Case {
    bool ok;
    Answer answer;
    const char* text;
  };
  const Case cases[] = {
      {true, Json(nullptr), R"(J{"ok":true,"value":null})"},
      {true, Json{{"width", 1400}}, R"(J{"ok":true,"value":{"width":1400}})"},
      {false, Json("Command nope not found"), R"(J{"error":"Command nope not found","ok":false})"},
      {true, Json("bad \xFF utf-8"), "J{\"ok\":true,\"value\":\"bad \xEF\xBF\xBD utf-8\"}"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(answerHoldsBytes(c.answer)) << c.text;
    EXPECT_EQ(encodeBridgeReply(c.ok, c.answer), c.text);
  }
  EXPECT_TRUE(answerHoldsBytes(Answer{Bytes{}}));
  EXPECT_TRUE(answerHoldsBytes(Answer{Json{{"list", Json::array({1, Json::binary({7})})}}}));
  EXPECT_EQ(encodeTicketReply("5f2c"), "T5f2c");
}

// A frame as the page script builds it.
Bytes frame(const std::string& header, const std::vector<Bytes>& parts = {}) {
  Bytes out;
  const auto n = static_cast<std::uint32_t>(header.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.insert(out.end(), header.begin(), header.end());
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(BridgeCodec, DecodesFramesOfThePageScript) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));

  const auto bare = decodeBridgeFrame(frame(R"({"parts":[256],"args":{"__ambrel_bytes__":0}})", {all}));
  ASSERT_TRUE(bare);
  EXPECT_EQ(std::get<Bytes>(*bare), all);

  const auto nested = decodeBridgeFrame(frame(
      R"({"parts":[3,0,256],"args":{"path":"/x","data":{"__ambrel_bytes__":2},"list":[{"__ambrel_bytes__":1},{"__ambrel_bytes__":0}],"again":{"__ambrel_bytes__":2}}})",
      {{1, 2, 3}, {}, all}));
  ASSERT_TRUE(nested);
  const Json& args = std::get<Json>(*nested);
  EXPECT_EQ(args["path"], "/x");
  EXPECT_EQ(args["data"], Json::binary(Bytes(all)));
  EXPECT_EQ(args["again"], Json::binary(Bytes(all)));  // a part used twice is there twice
  EXPECT_EQ(args["list"], Json::array({Json::binary({}), Json::binary({1, 2, 3})}));

  // Objects that only look like placeholders stay as they are.
  const auto lookalike =
      decodeBridgeFrame(frame(R"({"parts":[1],"args":{"a":{"__ambrel_bytes__":0,"b":1},"c":{"__ambrel_bytes__":"0"},"d":{"__ambrel_bytes__":0}}})", {{9}}));
  ASSERT_TRUE(lookalike);
  EXPECT_TRUE(std::get<Json>(*lookalike)["a"].is_object());
  EXPECT_TRUE(std::get<Json>(*lookalike)["c"].is_object());
  EXPECT_EQ(std::get<Json>(*lookalike)["d"], Json::binary({9}));
}

TEST(BridgeCodec, RefusesMalformedFrames) {
  struct Case {
    const char* what;
    Bytes body;
  };
  Bytes longHeader = frame(R"({"parts":[],"args":{}})");
  longHeader[0] = 0xFF;
  const Case cases[] = {
      {"empty", {}},
      {"short prefix", {1, 0}},
      {"header past the end", longHeader},
      {"header not json", frame("nope")},
      {"header not an object", frame("[1]")},
      {"no parts", frame(R"({"args":{}})")},
      {"no args", frame(R"({"parts":[]})")},
      {"parts longer than the body", frame(R"({"parts":[4],"args":{}})", {{1, 2, 3}})},
      {"bytes left over", frame(R"({"parts":[2],"args":{}})", {{1, 2, 3}})},
      {"negative size", frame(R"({"parts":[-1],"args":{}})")},
      {"placeholder out of range", frame(R"({"parts":[1],"args":{"a":{"__ambrel_bytes__":1}}})", {{1}})},
      {"bare placeholder out of range", frame(R"({"parts":[],"args":{"__ambrel_bytes__":0}})")},
  };
  for (const Case& c : cases) EXPECT_FALSE(decodeBridgeFrame(c.body)) << c.what;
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
  const std::string header = R"({"parts":[2,1],"value":{"data":{"__ambrel_bytes__":0},"more":[{"__ambrel_bytes__":1}],"name":"a"}})";
  EXPECT_EQ(r.body, frame(header, {{1, 2}, {3}}));
}

TEST(BridgeCodec, SplitsByteSchemePaths) {
  struct Case {
    const char* path;
    bool ok;
    const char* token;
    const char* route;
    const char* rest;
  };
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
