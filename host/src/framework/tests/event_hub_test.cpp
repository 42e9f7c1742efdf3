/*
 * EventHub hands each listen call a fresh numeric id under an event name. It turns one payload
 * into one JavaScript dispatch script per listener of that event, and it forgets listeners on
 * unlisten or clear. The tests check that ids are distinct and never reused after clear, check the
 * exact script text, and check that payload text cannot escape its JSON literal.
 */
#include "framework/event_hub.h"

#include <gtest/gtest.h>

namespace ambrel {
namespace {

TEST(EventHub, TracksListenersPerEventAndDeliversOneScriptEach) {
  EventHub hub;
  const auto a = hub.listen("ambrel://drag-drop");
  const auto b = hub.listen("ambrel://drag-drop");
  const auto c = hub.listen("other");
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  // Zero is never handed out as an id.
  EXPECT_GE(a, 1u);

  const Json payload = {{"type", "drop"}, {"paths", {"/tmp/a b.pdf"}}, {"position", {{"x", 1}, {"y", 2}}}};
  const auto scripts = hub.deliveryScripts("ambrel://drag-drop", payload);
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], EventHub::deliveryScript("ambrel://drag-drop", a, payload));
  // The payload's keys come out sorted (paths, position, type) rather than in insertion order, so
  // the expected text is written in that order.
  EXPECT_EQ(scripts[0],
            "window.dispatchEvent(new CustomEvent(\"ambrel:event\", {detail: "
            "{\"event\":\"ambrel://drag-drop\",\"id\":" +
                std::to_string(a) +
                ",\"payload\":{\"paths\":[\"/tmp/a b.pdf\"],\"position\":{\"x\":1,\"y\":2},\"type\":\"drop\"}}}));");

  EXPECT_TRUE(hub.unlisten("ambrel://drag-drop", a));
  EXPECT_FALSE(hub.unlisten("ambrel://drag-drop", a));
  // unlisten succeeds only under the event name the id was registered with.
  EXPECT_FALSE(hub.unlisten("other", a));
  EXPECT_EQ(hub.listeners("ambrel://drag-drop"), std::vector<std::uint32_t>{b});
  // An event with no listeners yields no scripts, whatever the payload is.
  EXPECT_TRUE(hub.deliveryScripts("nobody", 1).empty());

  hub.clear();
  EXPECT_TRUE(hub.listeners("other").empty());
  EXPECT_GT(hub.listen("other"), c);  // ids are never reused
}

TEST(EventHub, ScriptTextCannotBeBrokenByThePayload) {
  // Line and paragraph separators and a closing quote stay inside the JSON literal;
  // invalid UTF-8 is replaced instead of throwing.
  const std::string tricky = "a\u2028b\u2029c\"); alert(1); (\"\n\xff";
  const std::string script = EventHub::deliveryScript("e", 7, tricky);
  EXPECT_EQ(script.find('\n'), std::string::npos);
  EXPECT_EQ(script.find("\u2028"), std::string::npos);
  EXPECT_NE(script.find("\\u2028"), std::string::npos);
  // The quote before "); alert(1)" arrives escaped as \", so the string literal never closes
  // early.
  EXPECT_NE(script.find("\\\"); alert(1)"), std::string::npos);
  EXPECT_NE(script.find("\\ufffd"), std::string::npos);
}

}  // namespace
}  // namespace ambrel
