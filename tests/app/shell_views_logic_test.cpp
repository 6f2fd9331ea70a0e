/*
 * Tests the sidebar's transfer badge, highlight offset, tab switching and update notice, and the
 * drop overlay's destination and animated rings. The sidebar cases drive switch_tab and logic
 * through a fixture with a fake clock and inline jobs, counting /files requests to show that My
 * Files loads once. The drop cases set the tab, trash flag and open folder's crumbs, then read
 * back both the override destination and its caption. The ring cases feed times and phase offsets
 * to drop_ring and check radius and alpha.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/shell/drop.h"
#include "app/shell/sidebar.h"
#include "app/support/app_fixture.h"

namespace mireloft::app {
namespace {

// Only running and queued count toward the badge. The other two fields, 5 and 2 here, do not, so
// that case has no badge, and 1000+234 prints as 1234 without grouping.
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

TEST(Sidebar, HighlightSitsFortyThreeBelowPerEntry) {
  EXPECT_FLOAT_EQ(nav_highlight_offset(Tab::Downloads), 0.0f);
  // Files at 86 and Settings at 172 are two and four steps of 43 below Downloads.
  EXPECT_FLOAT_EQ(nav_highlight_offset(Tab::Files), 86.0f);
  EXPECT_FLOAT_EQ(nav_highlight_offset(Tab::Settings), 172.0f);
}

TEST(Sidebar, SwitchingStampsTheEntranceAndLoadsMyFilesOnce) {
  fakes::AppFixture world(fakes::inline_jobs());
  ClientApp& app = *world.app;
  world.sign_in();
  const Instant start = app.entered_at;

  // Moving the clock first makes the new stamp differ from the sign-in one.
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
  // A second switch to the current tab leaves the stamp at the earlier time.
  EXPECT_NE(app.entered_at, world.clock.now());

  logic(app);  // the listing arrives
  EXPECT_TRUE(app.files_view.loaded);
  switch_tab(app, Tab::Downloads);
  EXPECT_EQ(app.entered_at, world.clock.now());
  switch_tab(app, Tab::Files);
  // My Files, already loaded, sends no second /files request.
  EXPECT_EQ(world.api_requests("/files").size(), 1u);
}

TEST(Sidebar, UpdateNoticeShowsUntilItsVersionIsPutOff) {
  fakes::AppFixture world(fakes::inline_jobs());
  ClientApp& app = *world.app;
  app.update.reset();
  EXPECT_FALSE(update_notice_visible(app));
  app.update = fakes::release_of("2.1.0", "https://example.test/get");
  EXPECT_TRUE(update_notice_visible(app));

  skip_update(app);
  EXPECT_EQ(app.config.skipped_version, "2.1.0");
  EXPECT_FALSE(update_notice_visible(app));
  // Kept across restarts.
  EXPECT_EQ(load_config().skipped_version, "2.1.0");

  // Skipping covers only that version; a newer one shows the notice again.
  app.update = fakes::release_of("2.2.0", "https://example.test/get");
  EXPECT_TRUE(update_notice_visible(app));
}

Crumb crumb(std::int64_t id, std::string name) {
  Crumb c;
  c.id = id;
  c.name = std::move(name);
  return c;
}

TEST(DropOverlay, DestinationFollowsTheOpenFolderOnlyOnMyFiles) {
  fakes::AppFixture world(fakes::inline_jobs());
  ClientApp& app = *world.app;
  world.sign_in();
  app.uploads_view.target_label = "My Files/Photos";
  app.files_view.folder = 42;
  app.files_view.crumbs = {crumb(7, "Work"), crumb(42, "2024")};
  struct Case {
    Tab tab;
    bool trash;
    // An empty outer value means no override, so the upload destination applies; an empty inner
    // value means the root of My Files.
    std::optional<std::optional<std::int64_t>> override_destination;
    std::string text;
  };
  // On My Files outside Trash, the open folder is the target and its caption is the root name
  // followed by the last crumb, with the middle Work left out; elsewhere the stored upload label
  // stands.
  const Case cases[] = {
      {Tab::Files, false, std::optional<std::int64_t>(42), "My Files \u203A 2024"},
      {Tab::Files, true, std::nullopt, "My Files/Photos"},
      {Tab::Downloads, false, std::nullopt, "My Files/Photos"},
      {Tab::Settings, false, std::nullopt, "My Files/Photos"},
  };
  for (const Case& c : cases) {
    app.tab = c.tab;
    app.files_view.trash = c.trash;
    EXPECT_EQ(drop_override(app), c.override_destination) << static_cast<int>(c.tab) << c.trash;
    EXPECT_EQ(drop_destination_text(app), c.text) << static_cast<int>(c.tab) << c.trash;
  }
  // At the root of My files: the root itself, named alone.
  app.tab = Tab::Files;
  app.files_view.trash = false;
  app.files_view.folder.reset();
  app.files_view.crumbs.clear();
  EXPECT_EQ(drop_override(app), std::make_optional(std::optional<std::int64_t>()));
  EXPECT_EQ(drop_destination_text(app), "My Files");
}

TEST(DropOverlay, RingsGrowAndFadeAThirdOfAPeriodApart) {
  const DropRing first = drop_ring(0.0, 0.0f);
  EXPECT_FLOAT_EQ(first.radius, 40.0f);
  EXPECT_EQ(first.alpha, 114);  // 0.45 x 255, cut
  const DropRing second = drop_ring(0.0, 1.0f / 3.0f);
  // A third of a period on, the radius has grown 70/3 of its 70 span, and alpha 0.45 × 255 × 2/3 =
  // 76.5 is cut to 76.
  EXPECT_NEAR(second.radius, 40.0f + 70.0f / 3.0f, 1e-3);
  EXPECT_EQ(second.alpha, 76);
  // Nearly a full period later the first ring is almost at its widest and gone.
  const DropRing late = drop_ring(0.999 / 0.7, 0.0f);
  EXPECT_NEAR(late.radius, 110.0f, 0.1);
  EXPECT_EQ(late.alpha, 0);
  // The pattern repeats every 1/0.7 seconds.
  EXPECT_NEAR(drop_ring(10.0 / 0.7 + 0.3, 0.0f).radius, drop_ring(0.3, 0.0f).radius, 1e-2);
}

}  // namespace
}  // namespace mireloft::app
