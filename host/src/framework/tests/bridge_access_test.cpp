/*
 * Tests BridgeAccess, which decides whether a call into the native bridge comes from the app, and
 * TicketStore, which holds byte answers until the page fetches them. A byte-scheme call is allowed
 * only when its origin header, page URL, view, method and token all pass. A script message needs
 * an app page and the secret. Tickets are unique, answer once, and are all dropped by clear.
 */
#include "framework/bridge_access.h"

#include <gtest/gtest.h>

#include <set>

#include "framework/ticket_store.h"

namespace ambrel {
namespace {

// A 64-character secret. The refusal cases compare it with tokens that differ in content or in
// length.
const std::string kSecret(64, 'a');

TEST(BridgeAccess, AByteCallComesFromTheAppsOwnViewAndPageWithTheSecret) {
  const BridgeAccess access(AppOrigin(), kSecret);
  // Fields in order: Origin header, page URL, whether the call came from the app's own view, HTTP
  // method and token.
  const ByteCall good{"ambrel://localhost", "ambrel://localhost/index.html", true, "POST", kSecret};
  EXPECT_TRUE(access.allows(good));
  struct Case {
    const char* what;
    ByteCall call;
  };
  // Copies the accepted call and applies one change, so each refused case differs from an allowed
  // call in exactly one field.
  auto with = [&](auto change) {
    ByteCall c = good;
    change(c);
    return c;
  };
  const Case refused[] = {
      {"no Origin", with([](ByteCall& c) { c.originHeader = ""; })},
      {"a null origin (sandboxed frame)", with([](ByteCall& c) { c.originHeader = "null"; })},
      {"another origin", with([](ByteCall& c) { c.originHeader = "https://evil.example"; })},
      {"another page", with([](ByteCall& c) { c.pageUrl = "https://evil.example/"; })},
      {"no page", with([](ByteCall& c) { c.pageUrl = ""; })},
      {"another view", with([](ByteCall& c) { c.fromOwnView = false; })},
      {"a GET", with([](ByteCall& c) { c.method = "GET"; })},
      {"a wrong secret", with([](ByteCall& c) { c.token = std::string(64, 'b'); })},
      {"a short secret", with([](ByteCall& c) { c.token = "a"; })},
      {"no secret", with([](ByteCall& c) { c.token = ""; })},
  };
  for (const Case& c : refused) EXPECT_FALSE(access.allows(c.call)) << c.what;
}

TEST(BridgeAccess, AScriptMessageCarriesTheSecretFromAnAppPage) {
  const BridgeAccess access(AppOrigin(), kSecret);
  EXPECT_TRUE(access.allows(ScriptMessage{"ambrel://localhost/index.html", kSecret}));
  EXPECT_FALSE(access.allows(ScriptMessage{"ambrel://localhost/index.html", ""}));
  EXPECT_FALSE(access.allows(ScriptMessage{"ambrel://localhost/index.html", std::string(64, 'b')}));
  EXPECT_FALSE(access.allows(ScriptMessage{"https://evil.example/", kSecret}));
  EXPECT_FALSE(BridgeAccess(AppOrigin(), "").allows(ScriptMessage{"ambrel://localhost/index.html", ""}))
      << "an empty secret opens nothing";
  // Development builds: the dev server's pages are the app's.
  const BridgeAccess dev(AppOrigin("http://localhost:1420"), kSecret);
  EXPECT_TRUE(dev.allows(ScriptMessage{"http://localhost:1420/", kSecret}));
  EXPECT_FALSE(dev.allows(ScriptMessage{"ambrel://localhost/index.html", kSecret}));
}

TEST(TicketStore, EachTicketAnswersOnceAndAClearForgetsAll) {
  TicketStore store;
  std::set<std::string> tickets;
  // Each stored answer is a distinct one-byte payload, and collecting the 50 tickets in a set
  // checks that none repeats.
  for (int i = 0; i < 50; ++i) tickets.insert(store.put(Answer{Bytes{static_cast<std::uint8_t>(i)}}));
  EXPECT_EQ(tickets.size(), 50u) << "tickets are unique";
  const std::string ticket = store.put(Answer{Bytes{1, 2, 3}});
  const auto first = store.take(ticket);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<Bytes>(*first), (Bytes{1, 2, 3}));
  // take removes the entry, so a second take of the same ticket misses.
  EXPECT_FALSE(store.take(ticket)) << "a ticket is used once";
  EXPECT_FALSE(store.take("not-a-ticket"));
  // 51 answers were stored and one was taken, which leaves 50.
  EXPECT_EQ(store.size(), 50u);
  store.clear();
  EXPECT_EQ(store.size(), 0u);
  // After clear, a ticket issued earlier is unknown as well.
  EXPECT_FALSE(store.take(*tickets.begin()));
}

}  // namespace
}  // namespace ambrel
