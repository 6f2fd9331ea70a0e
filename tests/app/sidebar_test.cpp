// The sidebar's decisions: the count badges, the highlight's place, page switches
// and the update notice.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/shell/sidebar.h"
#include "app/support/app_fixture.h"

namespace mireloft::app {
namespace {

// The badge sums running and queued only; with both at zero there is none, and large totals print
// without separators.
TEST(Sidebar, BadgeCountsActiveAndWaitingTransfersInPlainDigits) {
  struct Case {
    TransferCounts counts;
    std::optional<std::string> badge;
  };
  const Case cases[] = {
      {TransferCounts{0, 0, 5, 2}, std::nullopt},
      {TransferCounts{2, 2, 0, 0}, "4"},
      {TransferCounts{0, 1, 0, 0}, "1"},
      {TransferCounts{1000, 234, 0, 0}, "1234"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(transfer_badge(c.counts), c.badge) << c.counts.running << "+" << c.counts.queued;
}

// Each entry sits 43 below the last, with Files two entries and Settings four entries below
// Downloads.
TEST(Sidebar, HighlightSitsFortyThreeBelowPerEntry) {
  EXPECT_FLOAT_EQ(nav_highlight_offset(Tab::Downloads), 0.0f);
  EXPECT_FLOAT_EQ(nav_highlight_offset(Tab::Files), 86.0f);
  EXPECT_FLOAT_EQ(nav_highlight_offset(Tab::Settings), 172.0f);
}

TEST(Sidebar, SwitchingStampsTheEntranceAndLoadsMyFilesOnce) {
  fakes::AppFixture world(fakes::inline_jobs());
  ClientApp& app = *world.app;
  world.sign_in();
  const Instant start = app.entered_at;

  // Advancing 0.5 s before each switch lets the stamp checks tell a new entrance from an old one.
  world.advance(0.5);
  switch_tab(app, Tab::Files);
  EXPECT_EQ(app.tab, Tab::Files);
  EXPECT_EQ(app.entered_at, world.clock.now());
  EXPECT_NE(app.entered_at, start);
  EXPECT_TRUE(app.files_view.loading);
  EXPECT_EQ(world.api_requests("/files").size(), 1u);

  // The same page again changes nothing, not even the entrance.
  world.advance(0.5);
  switch_tab(app, Tab::Files);
  EXPECT_NE(app.entered_at, world.clock.now());

  // logic delivers the listing queued by the switch, which marks the page loaded.
  logic(app);  // the listing arrives
  EXPECT_TRUE(app.files_view.loaded);
  switch_tab(app, Tab::Downloads);
  EXPECT_EQ(app.entered_at, world.clock.now());
  switch_tab(app, Tab::Files);
  // Returning after the page has loaded sends no new /files request.
  EXPECT_EQ(world.api_requests("/files").size(), 1u);
}

TEST(Sidebar, UpdateNoticeShowsUntilItsVersionIsPutOff) {
  fakes::AppFixture world(fakes::inline_jobs());
  ClientApp& app = *world.app;
  app.update.reset();
  EXPECT_FALSE(update_notice_visible(app));
  app.update = fakes::release_of("2.1.0", "https://example.test/get");
  EXPECT_TRUE(update_notice_visible(app));

  // skip_update stores the offered version in config, which hides the notice only while that same
  // version is offered.
  skip_update(app);
  EXPECT_EQ(app.config.skipped_version, "2.1.0");
  EXPECT_FALSE(update_notice_visible(app));
  // Kept across restarts.
  EXPECT_EQ(load_config().skipped_version, "2.1.0");

  // A different version is not covered by the skip.
  app.update = fakes::release_of("2.2.0", "https://example.test/get");
  EXPECT_TRUE(update_notice_visible(app));
}

}  // namespace
}  // namespace mireloft::app
