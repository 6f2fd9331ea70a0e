// The program on displays whose desktop asks for more pixels per point (Xft.dpi 192
// and 144, as desktops set it for 2x and 1.5x screens), in a real window on a virtual X
// server of 2560x1600 with Mesa's software OpenGL, against the stand-in service: the
// window's size and minimum size, the sign-in button and its label drawn at the scale
// (the glyphs rasterised for it, not stretched), clicks that act on what is drawn where
// they land, and a change of scale followed while the program runs (the test tells the
// program of the change through its test equipment: a virtual X server has no monitors
// of different scales to move the window between).

#include <gtest/gtest.h>

#include "app_window/driver.h"
#include "app_window/program_home.h"
#include "config/config.h"
#include "config/local_state.h"
#include "fake_service/harness.h"

namespace mireloft::testing {
namespace {

// The dark theme's primary button.
constexpr Rgb kDarkAccent{0x3B, 0x8D, 0xF0};

// The size of the program's window and its minimum size, in pixels.
struct Geometry {
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  friend bool operator==(const Geometry&, const Geometry&) = default;
};

std::string describe(const Geometry& g) {
  return std::to_string(g.width) + "x" + std::to_string(g.height) + " (at least " + std::to_string(g.min_width) + "x" +
         std::to_string(g.min_height) + ")";
}

// The pixels of a rectangle of `points` drawn at `scale` that its fill covers fully:
// the outermost half point on each side is its anti-aliased edge.
int solid_pixels(int points, double scale) { return static_cast<int>(std::lround((points - 1) * scale)); }

// Geometry of a window that is `scale` times 1280x800 with a minimum of 1000x640.
Geometry at_scale(double scale) {
  const auto px = [scale](int points) { return static_cast<int>(std::lround(points * scale)); };
  return Geometry{px(1280), px(800), px(1000), px(640)};
}

// The desktop's font resolution, set as desktops set it: Xft.dpi in the X resource
// database on the root window, which the program reads when it starts. The connection
// that set it stays open: an X server left without clients resets and drops it.
class Desktop {
 public:
  explicit Desktop(int dpi) : dpy_(XOpenDisplay(nullptr)) {
    if (dpy_ == nullptr) return;
    const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
    XChangeProperty(dpy_, DefaultRootWindow(dpy_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(dpy_, False);
  }
  ~Desktop() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  bool ok() const { return dpy_ != nullptr; }

  Geometry geometry(Window w) {
    Geometry g;
    XWindowAttributes attr{};
    if (XGetWindowAttributes(dpy_, w, &attr) == 0) return g;
    g.width = attr.width;
    g.height = attr.height;
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(dpy_, w, &hints, &supplied) != 0 && (hints.flags & PMinSize) != 0) {
      g.min_width = hints.min_width;
      g.min_height = hints.min_height;
    }
    return g;
  }

 private:
  Display* dpy_;
};

// The sign-in button as drawn, enabled (the accent fill), with the pointer elsewhere.
struct Button {
  int left = 0;
  int top = 0;
  int right = 0;   // past the last column
  int bottom = 0;  // past the last row
  // Rows from the top of the label's ink (the sign-in glyph and "Sign in") to its bottom.
  int ink_height = 0;
  // Of the label's pixels with any ink, the share covered all but fully: glyphs
  // rasterised for the scale have crisp edges around solid strokes, glyphs of a smaller
  // size stretched to it are blurred through.
  double solid_share = 0.0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  int centre_x() const { return (left + right) / 2; }
  int centre_y() const { return (top + bottom) / 2; }
  bool same_place(const Button& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom && ink_height == o.ink_height;
  }
};

bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Finds the sign-in button of a window drawn at `scale`: the longest run of accent
// down the column 750 points from the left (the form's column spans 714 to 1086
// points, the label sits in its middle), then across the row in its middle.
std::optional<Button> find_button(const Screenshot& s, double scale) {
  const int x = static_cast<int>(std::lround(750 * scale));
  if (s.width <= x) return std::nullopt;
  int best_top = 0;
  int best_len = 0;
  for (int y = 0; y < s.height;) {
    if (!near(s.at(x, y), kDarkAccent, 10)) {
      ++y;
      continue;
    }
    int end = y;
    while (end < s.height && near(s.at(x, end), kDarkAccent, 10)) ++end;
    if (end - y > best_len) {
      best_len = end - y;
      best_top = y;
    }
    y = end;
  }
  if (best_len < 20) return std::nullopt;
  Button b;
  b.top = best_top;
  b.bottom = best_top + best_len;
  const int row = b.centre_y();
  b.left = x;
  while (b.left > 0 && near(s.at(b.left - 1, row), kDarkAccent, 10)) --b.left;
  // The right edge, from a column past the label.
  b.right = static_cast<int>(std::lround(1050 * scale));
  if (b.right >= s.width || !near(s.at(b.right, row), kDarkAccent, 10)) return std::nullopt;
  while (b.right < s.width && near(s.at(b.right, row), kDarkAccent, 10)) ++b.right;
  // The label is white on the accent: its coverage shows in the red channel.
  int first_ink = -1;
  int last_ink = -1;
  int inked = 0;
  int solid = 0;
  for (int y = b.top; y < b.bottom; ++y)
    for (int px = b.left + 4; px < b.right - 4; ++px) {
      const double coverage = (s.at(px, y).r - kDarkAccent.r) / double(255 - kDarkAccent.r);
      if (coverage > 0.5) {
        if (first_ink < 0) first_ink = y;
        last_ink = y;
      }
      inked += coverage > 0.1;
      solid += coverage > 0.9;
    }
  if (first_ink < 0 || inked == 0) return std::nullopt;
  b.ink_height = last_ink - first_ink + 1;
  b.solid_share = static_cast<double>(solid) / inked;
  return b;
}

class WindowScale : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << "no X display: run under xvfb-run";
    svc_.add_account("alice", "pw");
    Config c = Config::defaults();
    c.theme = "dark";
    c.remember = true;
    c.last_username = "alice";
    home_.write_config(c);
  }

  std::unique_ptr<AppProcess> start() {
    auto env = home_.env(svc_.base_url());
    env["MIRELOFT_TEST_SCALE_FILE"] = scale_file().string();
    auto app = std::make_unique<AppProcess>(MIRELOFT_PROGRAM, env, home_ / "stderr.txt");
    EXPECT_TRUE(app->started());
    return app;
  }

  std::filesystem::path scale_file() const { return home_ / "scale.txt"; }
  // Tells the program the window's content scale changed to `scale`.
  void change_scale(const std::string& scale) {
    const auto part = home_ / "scale.part";
    std::ofstream(part) << scale << "\n";
    std::filesystem::rename(part, scale_file());
  }

  Window wait_window() {
    std::optional<Window> w;
    EXPECT_TRUE(wait_until([&] { return (w = x_.find("Mireloft")).has_value(); })) << "no window appeared";
    return w.value_or(0);
  }

  bool wait_geometry(Desktop& desktop, Window w, const Geometry& want, Geometry& seen) {
    return wait_until([&] { return (seen = desktop.geometry(w)) == want; }, 60s);
  }

  // The sign-in form's background, right of the art panel, at `scale`.
  bool wait_sign_in(double scale) {
    const auto px = [scale](int points) { return static_cast<int>(std::lround(points * scale)); };
    return wait_until([&] {
      const Screenshot s = x_.capture();
      const int area = (px(1270) - px(1200)) * (px(120) - px(40));
      return s.width > 0 && s.count_near(px(1200), px(40), px(1270), px(120), kDarkBg, 3) * 2 > area;
    });
  }

  // The sign-in button once two screenshots in a row show it the same (the form has
  // risen into place and the fonts are in).
  std::optional<Button> settled_button(double scale, const std::string& shot) {
    std::optional<Button> last;
    std::optional<Button> settled;
    Screenshot s;
    wait_until(
        [&] {
          s = x_.capture();
          std::optional<Button> now = find_button(s, scale);
          if (now && last && now->same_place(*last)) settled = now;
          last = now;
          return settled.has_value();
        },
        90s, 200ms);
    EXPECT_TRUE(s.save(std::filesystem::path(MIRELOFT_ARTIFACTS_DIR) / "window" / "scale" / (shot + ".png")));
    return settled;
  }

  std::string stderr_text() const { return read_file(home_ / "stderr.txt"); }

  bool wait_api(const std::string& path) {
    return wait_until([&] {
      for (const auto& r : svc_.log_of("api"))
        if (r.path == "/api/desktop" + path && r.status != 0) return true;
      return false;
    });
  }

  void close(AppProcess& app, Window w) {
    x_.request_close(w);
    const auto code = app.wait_exit(60s);
    ASSERT_TRUE(code.has_value()) << "the program did not exit after the window closed";
    EXPECT_EQ(*code, 0) << stderr_text();
  }

  fake::FakeService svc_;
  ProgramHome home_;
  Mouse mouse_{home_.frame_log()};
  XDisplay x_;
};

TEST_F(WindowScale, OpensAtTwiceItsPointsFollowsAChangeOfScaleAndClicksWhereItDraws) {
  Desktop desktop(192);
  ASSERT_TRUE(desktop.ok());
  auto app = start();
  const Window w = wait_window();
  Geometry seen;
  ASSERT_TRUE(wait_geometry(desktop, w, at_scale(2), seen))
      << "a window of " << describe(seen) << ", not " << describe(at_scale(2));
  // The pointer over the window gives it the keyboard (no window manager here), away
  // from the button.
  move_pointer(1280, 800);
  ASSERT_TRUE(wait_sign_in(2)) << stderr_text();
  // The user name is filled in: the password field has the focus, and a password
  // enables the button.
  type_text("pw");
  const std::optional<Button> twice = settled_button(2, "sign-in-2x");
  ASSERT_TRUE(twice.has_value()) << "no enabled sign-in button at 2x";
  // The button is 372 x 42 points: the form's width and its own height.
  EXPECT_NEAR(twice->width(), solid_pixels(372, 2), 1);
  EXPECT_NEAR(twice->height(), solid_pixels(42, 2), 1);

  // The window moves to a monitor of scale 1: the same 1280x800 points, now as many
  // pixels, the minimum too, and the fonts rasterised again for it.
  change_scale("1");
  ASSERT_TRUE(wait_geometry(desktop, w, at_scale(1), seen))
      << "after a change to scale 1 the window is " << describe(seen);
  move_pointer(640, 400);
  ASSERT_TRUE(wait_sign_in(1));
  const std::optional<Button> once = settled_button(1, "sign-in-1x");
  ASSERT_TRUE(once.has_value()) << "no enabled sign-in button at 1x";
  EXPECT_NEAR(once->width(), solid_pixels(372, 1), 1);
  EXPECT_NEAR(once->height(), solid_pixels(42, 1), 1);
  EXPECT_NEAR(twice->ink_height, 2 * once->ink_height, 2) << "the label's height does not follow the scale";
  // Rasterised for 2x, a glyph's strokes are twice as wide around edges no softer: a
  // larger share of the ink is solid than at 1x (about 0.47 against 0.32), where glyphs
  // of 1x stretched to 2x have almost none (about 0.02).
  EXPECT_GT(twice->solid_share, once->solid_share)
      << "the label at 2x is blurred: its glyphs were stretched, not rasterised at the scale";

  // And back: the button exactly where and as large as it was at 2x.
  change_scale("2");
  ASSERT_TRUE(wait_geometry(desktop, w, at_scale(2), seen))
      << "after a change back to scale 2 the window is " << describe(seen);
  move_pointer(1280, 800);
  const std::optional<Button> again = settled_button(2, "sign-in-2x-again");
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->same_place(*twice));

  // A click on the button signs in; a click on a sidebar entry switches the page.
  ASSERT_TRUE(mouse_.click(again->centre_x(), again->centre_y()));
  ASSERT_TRUE(wait_api("/login")) << "the click on the sign-in button did not act";
  ASSERT_TRUE(wait_api("/folders"));
  ASSERT_TRUE(wait_until([&] { return x_.capture().count_near(20, 600, 80, 800, kDarkSidebar, 3) > 6000; }))
      << "no main screen";
  ASSERT_TRUE(mouse_.click(200, 332));  // Uploads, at (100, 166) points
  EXPECT_TRUE(wait_until([&] { return x_.capture().count_near(28, 322, 34, 342, kDarkStripe, 12) >= 60; }))
      << "the click on Uploads did not select it";
  EXPECT_TRUE(x_.capture().save(std::filesystem::path(MIRELOFT_ARTIFACTS_DIR) / "window" / "scale" / "uploads-2x.png"));
  close(*app, w);
}

TEST_F(WindowScale, OpensAtOneAndAHalfTimesItsPointsAndClicksWhereItDraws) {
  Desktop desktop(144);
  ASSERT_TRUE(desktop.ok());
  auto app = start();
  const Window w = wait_window();
  Geometry seen;
  ASSERT_TRUE(wait_geometry(desktop, w, at_scale(1.5), seen))
      << "a window of " << describe(seen) << ", not " << describe(at_scale(1.5));
  move_pointer(960, 600);
  ASSERT_TRUE(wait_sign_in(1.5)) << stderr_text();
  type_text("pw");
  const std::optional<Button> button = settled_button(1.5, "sign-in-1.5x");
  ASSERT_TRUE(button.has_value()) << "no enabled sign-in button at 1.5x";
  EXPECT_NEAR(button->width(), solid_pixels(372, 1.5), 1);
  EXPECT_NEAR(button->height(), solid_pixels(42, 1.5), 1);
  ASSERT_TRUE(mouse_.click(button->centre_x(), button->centre_y()));
  ASSERT_TRUE(wait_api("/login")) << "the click on the sign-in button did not act";
  ASSERT_TRUE(wait_api("/folders"));
  close(*app, w);
}

TEST_F(WindowScale, CharactersAddedToTheFontsAtTwiceThePointsAreDrawn) {
  // A user name of three CJK "one" signs, which come from a system font added to the
  // fonts when text first needs them: each a single horizontal stroke, where the
  // replacement sign drawn for a missing character is a tall diamond.
  Config c = Config::defaults();
  c.theme = "dark";
  c.last_username = "\u4E00\u4E00\u4E00";
  home_.write_config(c);
  Desktop desktop(192);
  ASSERT_TRUE(desktop.ok());
  auto app = start();
  const Window w = wait_window();
  Geometry seen;
  ASSERT_TRUE(wait_geometry(desktop, w, at_scale(2), seen)) << "a window of " << describe(seen);
  move_pointer(1280, 800);
  ASSERT_TRUE(wait_sign_in(2)) << stderr_text();
  // The rows with the name's ink in the user-name field (text from 745 to 1000 points
  // across, the field's 264 to 300 down): none before the field shows, the replacement
  // signs' height until the characters are in the fonts, a stroke's after.
  const auto ink_rows = [](const Screenshot& s) {
    int first = -1;
    int last = -1;
    for (int y = 528; y < 600; ++y)
      for (int x = 1490; x < 2000; ++x) {
        const Rgb p = s.at(x, y);
        if (std::min({p.r, p.g, p.b}) > 128) {
          if (first < 0) first = y;
          last = y;
        }
      }
    return first < 0 ? 0 : last - first + 1;
  };
  Screenshot s;
  int rows = 0;
  const bool drawn = wait_until([&] {
    s = x_.capture();
    rows = ink_rows(s);
    return rows > 0 && rows <= 10;
  });
  EXPECT_TRUE(s.save(std::filesystem::path(MIRELOFT_ARTIFACTS_DIR) / "window" / "scale" / "cjk-name-2x.png"));
  EXPECT_TRUE(drawn) << "the name's characters show as replacement signs (ink " << rows << " rows high)";
  close(*app, w);
}

}  // namespace
}  // namespace mireloft::testing
