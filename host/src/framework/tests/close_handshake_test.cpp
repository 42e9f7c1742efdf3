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

  EXPECT_TRUE(h.handshake.mayClose());  // the page closes the window itself
  EXPECT_FALSE(h.handshake.waiting());
  h.fireTimers();                       // the grace ends later: nothing more happens
  EXPECT_EQ(h.closes, 0);
  EXPECT_EQ(h.told, 1);
}

TEST(CloseHandshake, APageThatNeverAnswersIsClosedAfterTheGrace) {
  Harness h;
  EXPECT_FALSE(h.handshake.mayClose());
  h.fireTimers();
  EXPECT_EQ(h.closes, 1);
  EXPECT_EQ(h.told, 1);
  EXPECT_TRUE(h.handshake.mayClose());  // any later request goes through too
}

}  // namespace
}  // namespace ambrel
