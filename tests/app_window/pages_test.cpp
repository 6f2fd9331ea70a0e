// Every page as a user sees it, in the real program's window on a virtual X server of
// 1920x1080 with Mesa's software OpenGL, against the stand-in service: both themes,
// English and Japanese, at the window's smallest size (1000x640) and at 1920x1080.
// One program start per theme and language visits every page at both sizes. The
// screenshots go to the build's artifacts folder (window/pages/) to be looked at.

#include <gtest/gtest.h>

#include "app_window/driver.h"
#include "app_window/program_home.h"
#include "config/config.h"
#include "config/local_state.h"
#include "fake_service/harness.h"
#include "support/temp_dir.h"

namespace mireloft::testing {
namespace {

struct Size {
  int width;
  int height;
};
constexpr Size kSizes[] = {{1000, 640}, {1920, 1080}};

// The window's top-left part of a screenshot of the whole screen.
Screenshot crop(const Screenshot& s, int width, int height) {
  Screenshot out;
  out.width = std::min(width, s.width);
  out.height = std::min(height, s.height);
  out.rgba.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
  for (int y = 0; y < out.height; ++y)
    std::copy_n(s.rgba.begin() + static_cast<std::ptrdiff_t>(y) * s.width * 4, out.width * 4,
                out.rgba.begin() + static_cast<std::ptrdiff_t>(y) * out.width * 4);
  return out;
}

struct Look {
  bool dark;
  const char* lang;
};

class PageShots : public ::testing::TestWithParam<Look> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << "no X display: run under xvfb-run";
    svc_.add_account("alice", "pw");
    // Enough items for the list to scroll at the smallest size, names in both scripts,
    // a private one and a folder.
    const auto folder = svc_.create_folder("alice", "Photos 2024");
    svc_.create_file("alice", "旅行の写真アルバム.zip", "x");
    svc_.create_file("alice", "private notes.txt", "x", fake::FileOptions().as_private().with_password("pw"));
    for (int i = 1; i <= 12; ++i)
      svc_.create_file("alice", "report-" + std::to_string(i) + (i % 2 == 0 ? ".pdf" : ".mp4"),
                       std::string(static_cast<std::size_t>(i) * 700, 'x'),
                       i % 5 == 0 ? fake::FileOptions().in(folder.numeric_id) : fake::FileOptions());
  }

  void save_shot(const Screenshot& s, const std::string& name) {
    const auto path = std::filesystem::path(MIRELOFT_ARTIFACTS_DIR) / "window" / "pages" / (name + ".png");
    EXPECT_TRUE(s.save(path)) << path;
  }

  fake::FakeService svc_;
  ProgramHome home_;
  Mouse mouse_{home_.frame_log()};
  XDisplay x_;
};

TEST_P(PageShots, EveryPageAtTheSmallestAndAFullHdWindow) {
  const Look look = GetParam();
  const std::string theme = look.dark ? "dark" : "light";
  Config c = Config::defaults();
  c.lang = look.lang;
  c.theme = theme;
  c.remember = true;
  c.last_username = "alice";
  home_.write_config(c);
  home_.store_session(svc_.token_for("alice"));
  AppProcess app(MIRELOFT_PROGRAM, home_.env(svc_.base_url()), home_ / "stderr.txt");
  ASSERT_TRUE(app.started());
  std::optional<Window> w;
  ASSERT_TRUE(wait_until([&] { return (w = x_.find("Mireloft")).has_value(); })) << "no window appeared";
  // The sidebar's dark blue shows once the main screen is up.
  const Rgb sidebar = look.dark ? kDarkSidebar : kLightSidebar;
  const Rgb bg = look.dark ? kDarkBg : kLightBg;
  // The accent stripe left of the selected page's entry in the sidebar.
  const Rgb stripe = look.dark ? kDarkStripe : kLightStripe;
  ASSERT_TRUE(wait_until([&] { return x_.capture().count_near(10, 300, 40, 400, sidebar, 3) > 1500; }))
      << read_file(home_ / "stderr.txt");
  const std::pair<int, const char*> pages[] = {
      {123, "downloads"}, {166, "uploads"}, {209, "files"}, {252, "remote"}, {295, "settings"}};
  for (const Size size : kSizes) {
    run_command({"xdotool", "windowsize", std::to_string(*w), std::to_string(size.width), std::to_string(size.height)});
    // The page's background reaches the new bottom-right corner, and the screen past
    // the window (when it is smaller than the screen) is no longer drawn by it.
    ASSERT_TRUE(wait_until([&] {
      const Screenshot s = x_.capture();
      if (s.width < size.width || s.height < size.height) return false;
      const int inside = s.count_near(size.width - 40, size.height - 40, size.width - 10, size.height - 10, bg, 3);
      const int past = s.count_near(size.width + 10, size.height - 40, size.width + 40, size.height - 10, bg, 3);
      return inside == 900 && past == 0;
    })) << "the window did not take "
        << size.width << "x" << size.height;
    for (const auto& [y, name] : pages) {
      // The sidebar marks the page's entry with its stripe, then the page settles.
      ASSERT_TRUE(mouse_.click(100, y));
      move_pointer(size.width - 5, size.height - 5);  // no hover look in the shot
      ASSERT_TRUE(wait_until([&, y = y] { return x_.capture().count_near(14, y - 5, 17, y + 5, stripe, 12) >= 20; }))
          << name << " was not selected";
      const Screenshot s = wait_settled(x_);
      const std::string shot =
          theme + "-" + look.lang + "-" + std::to_string(size.width) + "x" + std::to_string(size.height) + "-" + name;
      save_shot(crop(s, size.width, size.height), shot);
      if (std::string_view(name) == "files" && size.width == 1000) {
        // Rename on the first row, not ticked: the row keeps its buttons while the
        // button is pressed, and the dialog opens (its backdrop dims the sidebar).
        // The row's right edge is 954 beside the scroll bar; Rename is 57 left of it.
        ASSERT_TRUE(mouse_.click(897, 178));
        ASSERT_TRUE(wait_until([&] { return x_.capture().count_near(10, 300, 40, 400, sidebar, 3) == 0; }))
            << "Rename on a row that is not ticked opened no dialog";
        save_shot(crop(wait_settled(x_), size.width, size.height), shot + "-rename");
        press_keys("Escape");
        ASSERT_TRUE(wait_until([&] { return x_.capture().count_near(10, 300, 40, 400, sidebar, 3) > 1500; }));
      }
    }
  }
  x_.request_close(*w);
  const auto code = app.wait_exit(std::chrono::seconds(60));
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << read_file(home_ / "stderr.txt");
}

INSTANTIATE_TEST_SUITE_P(Looks, PageShots,
                         ::testing::Values(Look{true, "en"}, Look{false, "en"}, Look{true, "ja"}, Look{false, "ja"}),
                         [](const auto& info) {
                           return std::string(info.param.dark ? "Dark" : "Light") +
                                  (std::string(info.param.lang) == "ja" ? "Japanese" : "English");
                         });

}  // namespace
}  // namespace mireloft::testing
