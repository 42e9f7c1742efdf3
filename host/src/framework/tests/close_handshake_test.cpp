#include "framework/close_handshake.h"

#include <gtest/gtest.h>

#include <vector>

namespace ambrel {
namespace {

// The handshake with a hand-driven clock: timers run only when the test fires them.
struct Harness final {
  bool listens = true;
  int told = 0;
  int closes = 0;
  std::vector<std::chrono::milliseconds> delays;
  std::vector<std::function<void()>> timers;
  CloseHandshake handshake{CloseHandshake::Hooks{
      .pageListens = [this] { return listens; },
      .tellPage = [this] { ++told; },
      .after =
          [this](std::chrono::milliseconds delay, std::function<void()> fn) {
            delays.push_back(delay);
            timers.push_back(std::move(fn));
          },
      .close =
          [this] {
            ++closes;
            EXPECT_TRUE(handshake.mayClose()) << "the close after the grace goes through";
          },
  }};
  void fireTimers() {
    for (auto& fn : timers) fn();
    timers.clear();
  }
};

TEST(CloseHandshake, WithoutAListenerTheWindowClosesAtOnce) {
  Harness h;
  h.listens = false;
  EXPECT_TRUE(h.handshake.mayClose());
  EXPECT_EQ(h.told, 0);
  EXPECT_TRUE(h.timers.empty());
}

TEST(CloseHandshake, ThePageIsToldAndItsAnswerClosesTheWindow) {
  Harness h;
  EXPECT_FALSE(h.handshake.mayClose());
  EXPECT_EQ(h.told, 1);
  EXPECT_TRUE(h.handshake.waiting());
  ASSERT_EQ(h.delays, std::vector<std::chrono::milliseconds>{kCloseGrace});
  EXPECT_EQ(kCloseGrace, std::chrono::milliseconds(1000));

  h.handshake.answered();  // the page's close tasks are done
  EXPECT_EQ(h.closes, 1);
  EXPECT_FALSE(h.handshake.waiting());
  h.fireTimers();  // the grace ends later: nothing more happens
  h.handshake.answered();
  EXPECT_EQ(h.closes, 1);
  EXPECT_EQ(h.told, 1);
}

// A second click on the title bar's close button, or the window manager's,
// while the page finishes: it must not cut the page's close tasks.
TEST(CloseHandshake, FurtherRequestsWaitForThePageOrTheGrace) {
  for (const bool pageAnswers : {true, false}) {
    SCOPED_TRACE(pageAnswers ? "the page answers" : "the grace ends");
    Harness h;
    EXPECT_FALSE(h.handshake.mayClose());
    for (int again = 0; again < 3; ++again) EXPECT_FALSE(h.handshake.mayClose());
    EXPECT_TRUE(h.handshake.waiting());
    EXPECT_EQ(h.told, 1) << "the page is told once";
    EXPECT_EQ(h.timers.size(), 1u) << "one grace, from the first request";
    EXPECT_EQ(h.closes, 0);
    if (pageAnswers) h.handshake.answered();
    h.fireTimers();
    EXPECT_EQ(h.closes, 1);
    EXPECT_TRUE(h.handshake.mayClose());  // any later request goes through too
  }
}

TEST(CloseHandshake, AnAnswerWithoutARequestClosesTheWindow) {
  Harness h;
  h.handshake.answered();
  EXPECT_EQ(h.closes, 1);
  EXPECT_EQ(h.told, 0);
  EXPECT_TRUE(h.timers.empty());
}

}  // namespace
}  // namespace ambrel
