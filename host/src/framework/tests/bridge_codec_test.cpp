#include "framework/bridge_codec.h"

#include <gtest/gtest.h>

namespace ambrel {
namespace {

TEST(BridgeCodec, DecodesMessagesOfThePageScript) {
  const auto plain = decodeBridgeMessage(R"({"cmd":"file_size","args":{"path":"/tmp/a.pdf","n":5}})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->name, "file_size");
  EXPECT_EQ(std::get<Json>(plain->payload), (Json{{"path", "/tmp/a.pdf"}, {"n", 5}}));

  // "AQID" is base64 of 01 02 03.
  const auto raw = decodeBridgeMessage(R"({"cmd":"plugin:fs|write","args":{"__ambrel_bytes__":"AQID"}})");
  ASSERT_TRUE(raw);
  EXPECT_EQ(std::get<Bytes>(raw->payload), (Bytes{1, 2, 3}));

  const auto nested = decodeBridgeMessage(
      R"({"cmd":"plugin:fs|write_file","args":{"path":"/x","data":{"__ambrel_bytes__":"AQID"},"list":[{"__ambrel_bytes__":""}]}})");
  ASSERT_TRUE(nested);
  const Json& args = std::get<Json>(nested->payload);
  ASSERT_TRUE(args["data"].is_binary());
  EXPECT_EQ(args["data"].get_binary(), (std::vector<std::uint8_t>{1, 2, 3}));
  ASSERT_TRUE(args["list"][0].is_binary());
  EXPECT_TRUE(args["list"][0].get_binary().empty());

  // An object with the tag and another key stays an object.
  const auto lookalike = decodeBridgeMessage(R"({"cmd":"x","args":{"a":{"__ambrel_bytes__":"AQID","b":1}}})");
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

TEST(BridgeCodec, EncodesRepliesWithBytesMarked) {
  struct Case {
    bool ok;
    Answer answer;
    const char* text;
  };
  const Case cases[] = {
      {true, Json(nullptr), R"(J{"ok":true,"value":null})"},
      {true, Json{{"width", 1400}}, R"(J{"ok":true,"value":{"width":1400}})"},
      {true, Bytes{1, 2, 3}, R"(B{"ok":true,"value":{"__ambrel_bytes__":"AQID"}})"},
      {true, Json{{"data", Json::binary({1, 2, 3})}}, R"(B{"ok":true,"value":{"data":{"__ambrel_bytes__":"AQID"}}})"},
      {false, Json("Command nope not found"), R"(J{"error":"Command nope not found","ok":false})"},
      {true, Json("bad \xFF utf-8"), "J{\"ok\":true,\"value\":\"bad \xEF\xBF\xBD utf-8\"}"},
  };
  for (const Case& c : cases) EXPECT_EQ(encodeBridgeReply(c.ok, c.answer), c.text);
}

TEST(BridgeCodec, BytesSurviveTaggingBothWays) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  const Json value{{"a", Json::binary(std::vector<std::uint8_t>(all))}, {"b", Json::array({1, Json::binary({})})}};
  EXPECT_EQ(reviveBytes(tagBytes(value)), value);
}

}  // namespace
}  // namespace ambrel
