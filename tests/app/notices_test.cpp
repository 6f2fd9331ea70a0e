// Notices: their timing and fading with a settable clock, the limit of four and
// the replacement of a notice by one with the same text.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/shell/client_app.h"
#include "app/support/app_fixture.h"

namespace mireloft::app {
namespace {

using fakes::AppFixture;
using std::chrono::nanoseconds;

// Adds a fractional number of seconds to start, converted to the clock's own tick.
Instant at(Instant start, double seconds) {
  return start + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

std::vector<std::string> texts(const std::vector<Toast>& toasts) {
  std::vector<std::string> out;
  for (const Toast& t : toasts) out.push_back(t.text);
  return out;
}

TEST(Notices, FadeInAndOutAtTheirBoundaries) {
  // Starting ten hours past the clock's zero leaves room to read one second earlier at the end.
  const Instant start = Instant{} + std::chrono::hours(10);
  const Toast toast{"Copied", start, ToastKind::Info};
  // The notice fades in linearly over 0.18 s (0.09 s gives 0.5) and stays full until 3.45 s. It
  // then fades out over 0.35 s, reaching half at 3.625 s and nothing at 3.8 s.
  const struct {
    double age;
    float alpha;
  } cases[] = {{0.0, 0.0f},  {0.09, 0.5f},  {0.18, 1.0f}, {1.0, 1.0f},
               {3.45, 1.0f}, {3.625, 0.5f}, {3.8, 0.0f},  {5.0, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age);
    const float age = toast_age(toast, at(start, c.age));
    EXPECT_NEAR(age, c.age, 1e-6);
    EXPECT_NEAR(toast_alpha(age), c.alpha, 1e-5);
  }
  // A clock that reads earlier than the notice gives age 0.
  EXPECT_EQ(toast_age(toast, start - std::chrono::seconds(1)), 0.0f);
}

TEST(Notices, PrunedAtThreePointEightSeconds) {
  AppFixture f;
  const Instant start = f.clock.now();
  f.app->toast("old", ToastKind::Info);
  f.clock.set(start + nanoseconds(1));
  f.app->toast("newer", ToastKind::Error);

  // A notice goes once its age reaches 3.8 s. old, shown at start, goes at exactly 3.8 s, while
  // newer, shown 1 ns later, stays until one nanosecond after.
  prune_toasts(f.app->toasts, start + nanoseconds(3'799'999'999));
  EXPECT_EQ(texts(f.app->toasts), (std::vector<std::string>{"old", "newer"}));
  prune_toasts(f.app->toasts, start + nanoseconds(3'800'000'000));
  EXPECT_EQ(texts(f.app->toasts), std::vector<std::string>{"newer"});
  prune_toasts(f.app->toasts, start + nanoseconds(3'800'000'001));
  EXPECT_TRUE(f.app->toasts.empty());

  // A clock that went backwards prunes nothing.
  f.app->toast("again", ToastKind::Info);
  prune_toasts(f.app->toasts, start);
  EXPECT_EQ(f.app->toasts.size(), 1u);
}

// A fifth notice pushes out the oldest, so four remain in the order they were shown.
TEST(Notices, AtMostFourAndTheOldestGoesFirst) {
  AppFixture f;
  for (const char* t : {"a", "b", "c", "d"}) {
    f.app->toast(t, ToastKind::Info);
    f.clock.advance(0.01);
  }
  EXPECT_EQ(texts(f.app->toasts), (std::vector<std::string>{"a", "b", "c", "d"}));
  f.app->toast("", ToastKind::Info);  // an empty text still counts
  EXPECT_EQ(texts(f.app->toasts), (std::vector<std::string>{"b", "c", "d", ""}));
  f.app->toast("e", ToastKind::Info);
  EXPECT_EQ(texts(f.app->toasts), (std::vector<std::string>{"c", "d", "", "e"}));
}

TEST(Notices, SameTextReplacesTheOldOneWithAFreshLife) {
  AppFixture f;
  f.app->toast("Copied", ToastKind::Info);
  f.clock.advance(1.0);
  f.app->toast("Other", ToastKind::Info);
  f.clock.advance(2.0);
  const Instant second = f.clock.now();
  // Showing Copied again removes the earlier one and appends a new entry with this time and kind.
  // At second + 3 s, Other (shown 2 s before) is 5 s old and goes, while the new Copied stays.
  f.app->toast("Copied", ToastKind::Error);
  ASSERT_EQ(texts(f.app->toasts), (std::vector<std::string>{"Other", "Copied"}));
  EXPECT_EQ(f.app->toasts[1].shown_at, second);
  EXPECT_EQ(f.app->toasts[1].kind, ToastKind::Error);
  // Still shown after the first one's life would have ended.
  prune_toasts(f.app->toasts, at(second, 3.0));
  EXPECT_EQ(texts(f.app->toasts), std::vector<std::string>{"Copied"});
  // Four texts that differ only in case are four notices.
  for (const char* t : {"copied", "COPIED", "Copied "}) f.app->toast(t, ToastKind::Info);
  // The text must match exactly, so case and a trailing space make separate notices: the three
  // variants plus Copied give four.
  EXPECT_EQ(f.app->toasts.size(), 4u);
}

TEST(Notices, StackSlidesInOverThreeTenthsOfASecond) {
  // The offset eases from 26 to −22 over 0.32 s as −22 + 48 × (1 − t / 0.32)³; at 0.16 s that is
  // −22 + 48 × 0.125.
  EXPECT_NEAR(toast_slide_offset(0.0f), 26.0f, 1e-4);
  EXPECT_NEAR(toast_slide_offset(0.16f), -22.0f + 48.0f * 0.125f, 1e-4);
  EXPECT_NEAR(toast_slide_offset(0.32f), -22.0f, 1e-4);
  EXPECT_NEAR(toast_slide_offset(10.0f), -22.0f, 1e-4);
}

TEST(Notices, KeepTheFramesComingWhileTheyShow) {
  AppFixture f;
  f.jobs.discard();
  f.frame();
  // With no notice the repaint request is every 1.0 s. A showing notice brings it to 0.25 s until
  // pruning removes the notice at 3.8 s.
  EXPECT_EQ(f.host.last_repaint(), 1.0);
  f.app->toast("Copied", ToastKind::Info);
  f.frame();
  EXPECT_EQ(f.host.last_repaint(), 0.25);
  f.clock.advance(3.8);
  prune_toasts(f.app->toasts, f.app->now());
  f.frame();
  EXPECT_EQ(f.host.last_repaint(), 1.0);
}

}  // namespace
}  // namespace mireloft::app
