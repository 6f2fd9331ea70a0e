// Files dropped on the main screen: where they go, what the overlay names, and its rings.

#include <gtest/gtest.h>

#include "app/shell/drop.h"
#include "app/support/app_fixture.h"

namespace mireloft::app {
namespace {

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
    std::optional<std::optional<std::int64_t>> override_destination;
    std::string text;
  };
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
