#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "app/login/login_form.h"
#include "app/shell/root_ui.h"
#include "app/shell/sidebar.h"
#include "app/state/aggregates.h"
#include "app/support/app_fixture.h"
#include "app_ui/ui_windows.h"
#include "ui/ui_harness.h"
#include "widgets/view_parts.h"

namespace mireloft::app {
namespace {

using fakes::AppFixture;
using fakes::window_named;
using testing::UiHarness;

const ImVec2 kDisplay(1280.0f, 800.0f);
constexpr int kEnter = 257;

// A stretch of a scan line over which the pointing hand shows: one clickable widget.
struct Span {
  ImVec2 from;
  ImVec2 to;
  float length() const { return std::max(to.x - from.x, to.y - from.y); }
  ImVec2 centre() const { return ImVec2((from.x + to.x) * 0.5f, (from.y + to.y) * 0.5f); }
};

// Drives whole frames of the client: the frame logic, then the root view. While
// `hold_answers` is set the frame logic does not run, so answers wait in the channel.
class Frames {
 public:
  explicit Frames(AppFixture& world) : world_(world) {}

  // One frame as the window runner makes it: no window around the root view.
  void frame() {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    begin_kit_frame();
    ImGui::NewFrame();
    if (!hold_answers) logic(*world_.app);
    root_ui(*world_.app, input);
    ImGui::Render();
    input.dropped.clear();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void click(ImVec2 p) {
    ui.mouse_to(p);
    frame();
    ui.mouse_down(true);
    frame();
    ui.mouse_down(false);
    frame();
    ui.mouse_away();
  }
  void type(const char* text) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame();
  }
  void press_enter() {
    ui.key(kEnter, true);
    frame();
    ui.key(kEnter, false);
    frame();
  }
  // A field holding the keyboard keeps its own copy of the text: the code is replaced
  // while the pointer is held on the art panel, so that no field is active.
  void set_code_while_field_lets_go(const char* code) {
    ui.mouse_to(ImVec2(100.0f, 100.0f));
    ui.mouse_down(true);
    frame();
    world_.app->login_form.code = code;
    ui.mouse_down(false);
    frame();
    ui.mouse_away();
    frames(2);
  }
  // The clickable widgets met along the line from a to b, in order.
  std::vector<Span> hand_spans(ImVec2 a, ImVec2 b, float step = 2.0f) {
    std::vector<Span> spans;
    const float length = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
    bool inside = false;
    for (float d = 0.0f; d <= length; d += step) {
      const float k = length > 0.0f ? d / length : 0.0f;
      const ImVec2 p(a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k);
      ui.mouse_to(p);
      frame();
      const bool hand = ImGui::GetMouseCursor() == ImGuiMouseCursor_Hand;
      if (hand && !inside) spans.push_back(Span{p, p});
      if (hand) spans.back().to = p;
      inside = hand;
    }
    ui.mouse_away();
    frame();
    return spans;
  }
  // The spans at least `min_length` long.
  std::vector<Span> widgets(ImVec2 a, ImVec2 b, float min_length) {
    std::vector<Span> out;
    for (const Span& s : hand_spans(a, b))
      if (s.length() >= min_length) out.push_back(s);
    return out;
  }

  UiHarness ui{kDisplay};
  DroppedInput input;
  bool hold_answers = false;

 private:
  AppFixture& world_;
};

// The vertices a window drew in exactly the colour c.
std::vector<ImDrawVert> vertices_in(const ImGuiWindow* window, Color c) {
  std::vector<ImDrawVert> out;
  const ImU32 col = to_imgui(c);
  for (const ImDrawVert& v : window->DrawList->VtxBuffer)
    if (v.col == col) out.push_back(v);
  return out;
}

int display_index(const ImGuiWindow* window) {
  for (int i = 0; i < GImGui->Windows.Size; ++i)
    if (GImGui->Windows[i] == window) return i;
  return -1;
}

// The vertices of a window's draw list whose colour is `c`, at any alpha.
std::map<int, std::vector<ImDrawVert>> vertices_by_alpha(const ImGuiWindow* window, Color c) {
  std::map<int, std::vector<ImDrawVert>> out;
  const ImU32 rgb = to_imgui(c) & ~IM_COL32_A_MASK;
  for (const ImDrawVert& v : window->DrawList->VtxBuffer)
    if ((v.col & ~IM_COL32_A_MASK) == rgb && (v.col >> IM_COL32_A_SHIFT) != 0)
      out[static_cast<int>(v.col >> IM_COL32_A_SHIFT)].push_back(v);
  return out;
}

// The card's column of the sign-in screen.
float card_centre_x(bool code_form) {
  const LoginLayout l = login_layout(0.0f, 0.0f, kDisplay.x, kDisplay.y, code_form);
  return l.card_left + l.card_width * 0.5f;
}

// The tall widgets down the middle of the card: the submit button, then Back.
std::vector<Span> card_buttons(Frames& screen, bool code_form) {
  const float x = card_centre_x(code_form);
  return screen.widgets(ImVec2(x, 0.0f), ImVec2(x, kDisplay.y), 30.0f);
}

TEST(SignInScreen, TypingNameAndPasswordThenEnterSignsInOnce) {
  AppFixture world(fakes::inline_jobs());
  ClientApp& app = *world.app;
  Frames screen(world);
  // Where the sign-in button is, found while no field holds the keyboard.
  app.login_form.username = "x";
  app.login_form.password = "y";
  screen.frames(40);  // the card's entrance
  const std::vector<Span> buttons = card_buttons(screen, false);
  ASSERT_FALSE(buttons.empty());
  app.login_form.username.clear();
  app.login_form.password.clear();
  screen.frames(2);
  // The empty user-name field has the keyboard; Enter there sends nothing.
  screen.type("  alice ");
  EXPECT_EQ(app.login_form.username, "  alice ");
  screen.press_enter();
  EXPECT_TRUE(world.api_requests("/login").empty());
  EXPECT_FALSE(app.login_form.busy);

  // The password field takes the keyboard once the name is there.
  screen.frame();
  screen.type("pw");
  EXPECT_EQ(app.login_form.password, "pw");
  screen.hold_answers = true;
  screen.press_enter();
  EXPECT_TRUE(app.login_form.busy);
  EXPECT_FALSE(app.login_form.error);
  auto logins = world.api_requests("/login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].json_body()["username"], "alice");
  EXPECT_EQ(logins[0].json_body()["password"], "pw");
  EXPECT_EQ(app.login_form.username, "  alice ");

  // While the request is out, neither the button nor Enter sends another.
  screen.click(buttons[0].centre());
  screen.press_enter();
  EXPECT_EQ(world.api_requests("/login").size(), 1u);

  screen.hold_answers = false;
  screen.frame();  // the answer is applied
  EXPECT_EQ(app.screen, Screen::main());
  EXPECT_EQ(app.user.username, "alice");
}

TEST(SignInScreen, SignInButtonWorksOnlyWithANameAndAPassword) {
  AppFixture world(fakes::inline_jobs());
  ClientApp& app = *world.app;
  Frames screen(world);
  app.login_form.username = "alice";
  app.login_form.password = "pw";
  screen.frames(40);
  const std::vector<Span> buttons = card_buttons(screen, false);
  ASSERT_FALSE(buttons.empty());
  EXPECT_NEAR(buttons[0].length(), 42.0f, 5.0f);
  screen.hold_answers = true;
  struct Case {
    const char* username;
    const char* password;
    bool sends;
  };
  const Case cases[] = {{"   ", "pw", false}, {"", "pw", false}, {"alice", "", false}, {" alice", " ", true}};
  for (const Case& c : cases) {
    app.login_form.username = c.username;
    app.login_form.password = c.password;
    app.login_form.busy = false;
    const std::size_t before = world.api_requests("/login").size();
    screen.click(buttons[0].centre());
    EXPECT_EQ(world.api_requests("/login").size(), before + (c.sends ? 1 : 0)) << "'" << c.username << "'";
    EXPECT_EQ(app.login_form.busy, c.sends) << "'" << c.username << "'";
  }
}

// The bounds of what a window drew in colour c at `alpha`, below `top`.
std::optional<ImRect> drawn_bounds(const ImGuiWindow* window, Color c, int alpha, float top = -1e9f) {
  std::optional<ImRect> out;
  const auto all = vertices_by_alpha(window, c);
  const auto it = all.find(alpha);
  if (it == all.end()) return out;
  for (const ImDrawVert& v : it->second) {
    if (v.pos.y < top) continue;
    if (!out) out = ImRect(v.pos, v.pos);
    out->Add(v.pos);
  }
  return out;
}

TEST(SignInScreen, CodeFormVerifiesSixOrMoreDigitsAndGoesBack) {
  AppFixture world(fakes::inline_jobs());
  ClientApp& app = *world.app;
  Frames screen(world);
  app.login_form.username = "bob";
  app.login_form.password = "pw";
  app.login_form.challenge = "challenge-1";
  screen.frames(40);
  // The code field holds the keyboard whenever nothing else does; its frame is the
  // card's only surface fill, the Verify button its only plain accent fill below it.
  const Palette& p = palette_for();
  const ImGuiWindow* card = window_named("##login/");
  ASSERT_NE(card, nullptr);
  const std::optional<ImRect> field = drawn_bounds(card, p.surface, 255);
  ASSERT_TRUE(field);
  EXPECT_NEAR(field->GetHeight(), 38.0f, 1.0f);

  struct Case {
    const char* code;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {"123 45", std::nullopt}, {"123 456", "123456"}, {"1234567", "1234567"}, {"ab-12", std::nullopt}};
  for (const Case& c : cases) {
    screen.set_code_while_field_lets_go(c.code);
    const std::optional<ImRect> verify = drawn_bounds(card, p.accent, 255, field->Max.y + 4.0f);
    EXPECT_EQ(verify.has_value(), c.sent.has_value()) << c.code;
    if (verify) {
      EXPECT_NEAR(verify->GetHeight(), 42.0f, 1.0f);
    }
    const std::size_t before = world.api_requests("/login/2fa").size();
    screen.hold_answers = true;
    if (verify)
      screen.click(verify->GetCenter());
    else
      screen.press_enter();
    const auto sent = world.api_requests("/login/2fa");
    if (c.sent) {
      ASSERT_EQ(sent.size(), before + 1) << c.code;
      EXPECT_EQ(sent.back().json_body()["otp"], *c.sent);
      EXPECT_EQ(sent.back().json_body()["challenge"], "challenge-1");
      EXPECT_TRUE(app.login_form.busy);
      EXPECT_EQ(app.login_form.code, c.code);  // the field keeps what was typed
    } else {
      EXPECT_EQ(sent.size(), before) << c.code;
      EXPECT_FALSE(app.login_form.busy);
    }
    screen.hold_answers = false;
    screen.frame();  // the refusal arrives
    app.login_form.error.reset();
    screen.frames(2);
  }

  // Enter in the code field sends as well.
  screen.set_code_while_field_lets_go("");
  screen.type("654321");
  screen.press_enter();
  ASSERT_EQ(world.api_requests("/login/2fa").size(), 3u);
  EXPECT_EQ(world.api_requests("/login/2fa").back().json_body()["otp"], "654321");

  // Back, also while a request is out: the password card with its fields as they were.
  app.login_form.code = "12";
  app.login_form.error = "Invalid code";
  app.login_form.busy = true;
  screen.frames(2);
  // The Ghost button's label and glyph are the muted text below the field (the banner
  // above it is red).
  const std::optional<ImRect> back = drawn_bounds(card, p.text_muted, 255, field->Max.y + 40.0f);
  ASSERT_TRUE(back);
  screen.hold_answers = true;
  screen.click(back->GetCenter());
  EXPECT_FALSE(app.login_form.challenge);
  EXPECT_TRUE(app.login_form.code.empty());
  EXPECT_FALSE(app.login_form.error);
  EXPECT_TRUE(app.login_form.busy);
  EXPECT_EQ(app.login_form.username, "bob");
  EXPECT_EQ(app.login_form.password, "pw");
  EXPECT_EQ(app.screen, Screen::login());
}

TEST(SignInScreen, LinksOpenTheServicePages) {
  AppFixture world(fakes::inline_jobs());
  ClientApp& app = *world.app;
  Frames screen(world);
  app.login_form.username = "alice";
  app.login_form.password = "pw";  // no field takes the keyboard
  screen.frames(40);
  // Forgot password sits at the right end of its row; Create an account below the button.
  const LoginLayout l = login_layout(0.0f, 0.0f, kDisplay.x, kDisplay.y, false);
  const float right = l.card_left + l.card_width - 4.0f;
  const std::vector<Span> right_edge = screen.widgets(ImVec2(right, 0.0f), ImVec2(right, kDisplay.y), 4.0f);
  ASSERT_GE(right_edge.size(), 1u);
  screen.click(right_edge[0].centre());
  ASSERT_EQ(world.host.opened.size(), 1u);
  EXPECT_EQ(world.host.opened[0], world.service.base_url() + "/forgot-password");

  // Create an account: the last widget down the card's left part, below the button.
  const float left = l.card_left + 130.0f;
  const std::vector<Span> left_side = screen.widgets(ImVec2(left, 0.0f), ImVec2(left, kDisplay.y), 4.0f);
  ASSERT_GE(left_side.size(), 2u);
  screen.click(left_side.back().centre());
  ASSERT_EQ(world.host.opened.size(), 2u);
  EXPECT_EQ(world.host.opened[1], world.service.base_url() + "/register");
  EXPECT_FALSE(app.login_form.busy);  // neither link sends the form
}

TEST(ConnectingScreen, RetryAsksAgainAndSignOutGoesToSignIn) {
  AppFixture world(AppFixture::Options{.jobs = fakes::Jobs::Inline, .with_session = true, .start = false});
  world.service.add_fault(fake::Json{
      {"scope", "api"}, {"match", "/me"}, {"status", 500}, {"body", R"({"ok":false,"error":"Down for repairs"})"}});
  world.start();
  ClientApp& app = *world.app;
  ASSERT_EQ(app.screen.kind, Screen::Kind::Connecting);
  ASSERT_TRUE(app.screen.error);
  Frames screen(world);
  screen.frames(3);
  // Retry left of the middle, Sign out right of it, on one row.
  const float cx = kDisplay.x * 0.5f;
  const std::vector<Span> column = screen.widgets(ImVec2(cx - 80.0f, 0.0f), ImVec2(cx - 80.0f, kDisplay.y), 20.0f);
  ASSERT_EQ(column.size(), 1u);
  const float y = column[0].centre().y;
  const std::vector<Span> row = screen.widgets(ImVec2(cx - 190.0f, y), ImVec2(cx + 190.0f, y), 20.0f);
  ASSERT_EQ(row.size(), 2u);

  const std::size_t before = world.api_requests("/me").size();
  screen.hold_answers = true;
  screen.click(row[0].centre());
  EXPECT_EQ(app.screen, Screen::connecting());
  EXPECT_EQ(world.api_requests("/me").size(), before + 1);
  screen.hold_answers = false;
  screen.frame();
  ASSERT_TRUE(app.screen.error);  // still failing

  screen.click(row[1].centre());
  EXPECT_EQ(app.screen, Screen::login());
  EXPECT_FALSE(app.login_form.error);
  EXPECT_EQ(world.api_requests("/me").size(), before + 1);
}

// The entries of the sidebar, top to bottom.
std::vector<Span> sidebar_entries(Frames& screen) {
  return screen.widgets(ImVec2(120.0f, 0.0f), ImVec2(120.0f, kDisplay.y * 0.6f), 30.0f);
}

TEST(Sidebar, EntriesSwitchPagesAndLoadMyFilesOnce) {
  AppFixture world(fakes::inline_jobs());
  ClientApp& app = *world.app;
  world.sign_in();
  Frames screen(world);
  screen.frames(3);
  const std::vector<Span> entries = sidebar_entries(screen);
  ASSERT_EQ(entries.size(), 5u);
  // 40 high, 43 apart.
  EXPECT_NEAR(entries[1].centre().y - entries[0].centre().y, 43.0f, 2.5f);

  world.advance(2);
  screen.click(entries[2].centre());
  EXPECT_EQ(app.tab, Tab::Files);
  EXPECT_EQ(app.entered_at, world.clock.now());
  EXPECT_EQ(world.api_requests("/files").size(), 1u);
  screen.click(entries[0].centre());
  EXPECT_EQ(app.tab, Tab::Downloads);
  screen.click(entries[2].centre());
  screen.click(entries[4].centre());
  EXPECT_EQ(app.tab, Tab::Settings);
  EXPECT_EQ(world.api_requests("/files").size(), 1u);
}

TEST(Sidebar, BadgeCountsRunningAndQueuedDownloads) {
  AppFixture world(AppFixture::Options{.jobs = fakes::Jobs::Inline, .start = false});
  world.config.max_downloads = 1;
  // Downloads crawl, so one stays running and the others wait their turn.
  world.service.add_fault(fake::Json{{"scope", "storage"}, {"match", "file:*"}, {"rate", 1}});
  world.start();
  ClientApp& app = *world.app;
  world.sign_in();
  std::vector<RemoteFile> files;
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
    const auto made = world.service.create_file("alice", name, std::string(4096, 'x'));
    RemoteFile f;
    f.id = made.id;
    f.name = name;
    f.size = made.size;
    files.push_back(f);
  }
  Frames screen(world);
  screen.frame();
  const Palette& p = palette_for();
  // The selected entry's badge is an accent pill; nothing else among the entries uses the plain accent.
  auto accent_in_sidebar = [&] {
    for (const ImDrawVert& v : vertices_in(window_named("sidebar/"), p.accent))
      if (v.pos.y > 0.0f && v.pos.y < kDisplay.y * 0.6f) return true;
    return false;
  };
  EXPECT_FALSE(accent_in_sidebar());

  app.downloads->add_files(files, "", world.temp.path() / "downloads");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (download_counts(*app.downloads).running != 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(transfer_badge(download_counts(*app.downloads)), "3");
  screen.frame();
  EXPECT_TRUE(accent_in_sidebar());

  app.downloads->pause_all();
  const auto paused_by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (download_counts(*app.downloads).running != 0 && std::chrono::steady_clock::now() < paused_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  screen.frame();
  EXPECT_FALSE(transfer_badge(download_counts(*app.downloads)));
  EXPECT_FALSE(accent_in_sidebar());
}

TEST(Sidebar, UpdateNoticeOpensTheReleaseAndLaterPutsItOff) {
  AppFixture world(fakes::inline_jobs());
  ClientApp& app = *world.app;
  world.sign_in();
  app.config.skipped_version.clear();
  app.update = fakes::release_of("3.0.0", "https://example.test/mireloft-3");
  Frames screen(world);
  screen.frames(3);
  // Down the left side: the five entries, then the Update button.
  std::vector<Span> left = screen.widgets(ImVec2(30.0f, 0.0f), ImVec2(30.0f, kDisplay.y), 20.0f);
  ASSERT_EQ(left.size(), 6u);
  const Span update = left[5];
  const float y = update.centre().y;
  const std::vector<Span> row = screen.widgets(ImVec2(0.0f, y), ImVec2(236.0f, y), 4.0f);
  ASSERT_EQ(row.size(), 2u);  // Update, Later

  screen.click(update.centre());
  EXPECT_EQ(world.host.opened, std::vector<std::string>{"https://example.test/mireloft-3"});
  screen.click(row[1].centre());
  EXPECT_EQ(app.config.skipped_version, "3.0.0");
  EXPECT_EQ(load_config().skipped_version, "3.0.0");
  screen.frames(2);
  left = screen.widgets(ImVec2(30.0f, 0.0f), ImVec2(30.0f, kDisplay.y), 20.0f);
  EXPECT_EQ(left.size(), 5u);
}

TEST(Sidebar, LongUserNameIsCutAndSignOutStaysInTheCard) {
  AppFixture world(fakes::inline_jobs());
  ClientApp& app = *world.app;
  world.sign_in();
  app.user.username = "a.very.long.user.name.that.never.fits@example-mail-provider.test";
  Frames screen(world);
  screen.frames(3);
  const FontRef font{13.5f, FontFamily::Medium};
  const std::string shown = fit_with_ellipsis(app.user.username, font, 100.0f);
  EXPECT_LE(galley(shown, font).size.x, 100.0f);
  EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
  EXPECT_EQ(app.user.username.rfind(shown.substr(0, shown.size() - 3), 0), 0u);
  EXPECT_EQ(fit_with_ellipsis("alice", font, 100.0f), "alice");

  // The sign-out button: the last widget down the card's right side, inside the sidebar.
  const std::vector<Span> right = screen.widgets(ImVec2(200.0f, 0.0f), ImVec2(200.0f, kDisplay.y), 20.0f);
  ASSERT_FALSE(right.empty());
  const float y = right.back().centre().y;
  EXPECT_GT(y, kDisplay.y - 14.0f - 10.0f - 34.0f);
  const std::vector<Span> row = screen.widgets(ImVec2(0.0f, y), ImVec2(236.0f, y), 10.0f);
  ASSERT_EQ(row.size(), 1u);
  EXPECT_LE(row[0].to.x, 236.0f - 14.0f - 10.0f);
  screen.click(row[0].centre());
  EXPECT_EQ(app.screen, Screen::login());
  EXPECT_FALSE(app.login_form.error);
}

TEST(Notices, DrawnOldestFirstAndFadedByAge) {
  AppFixture world(fakes::inline_jobs());
  ClientApp& app = *world.app;
  Frames screen(world);
  app.toast("expired", ToastKind::Info);
  world.advance(3);
  app.toast("older", ToastKind::Info);
  world.advance(0.865);
  app.toast("newer", ToastKind::Error);
  world.advance(0.135);
  // Ages now: 4.0 s (gone), 1.0 s (fully shown) and 0.135 s (three quarters faded in).
  screen.frames(2);
  ASSERT_EQ(app.toasts.size(), 2u);
  EXPECT_EQ(app.toasts[0].text, "older");
  const ImGuiWindow* toasts = window_named("toasts");
  ASSERT_NE(toasts, nullptr);
  const Palette& p = palette_for();
  const auto fills = vertices_by_alpha(toasts, p.dark ? p.raised : p.sidebar_bg);
  ASSERT_EQ(fills.size(), 2u);
  ASSERT_TRUE(fills.count(255));
  ASSERT_TRUE(fills.count(191));
  float full_bottom = -1.0f;
  float right = -1.0f;
  for (const ImDrawVert& v : fills.at(255)) {
    full_bottom = std::max(full_bottom, v.pos.y);
    right = std::max(right, v.pos.x);
  }
  float newest_top = 1e9f;
  float newest_bottom = -1.0f;
  for (const ImDrawVert& v : fills.at(191)) {
    newest_top = std::min(newest_top, v.pos.y);
    newest_bottom = std::max(newest_bottom, v.pos.y);
    right = std::max(right, v.pos.x);
  }
  EXPECT_NEAR(newest_top - full_bottom, 8.0f, 1.5f);  // the older card above, 8 apart
  EXPECT_NEAR(newest_bottom, kDisplay.y - 22.0f, 1.0f);
  // The stack is still sliding in from the right.
  EXPECT_NEAR(right, kDisplay.x + toast_slide_offset(0.135f), 1.0f);
  // The error notice carries the danger colour, the other the success colour.
  EXPECT_FALSE(vertices_by_alpha(toasts, p.danger).empty());
  EXPECT_FALSE(vertices_by_alpha(toasts, p.success).empty());

  world.advance(1);
  screen.frames(2);
  right = -1.0f;
  const auto at_rest = vertices_by_alpha(window_named("toasts"), p.dark ? p.raised : p.sidebar_bg);
  ASSERT_EQ(at_rest.size(), 1u);  // both fully shown
  for (const ImDrawVert& v : at_rest.begin()->second) right = std::max(right, v.pos.x);
  EXPECT_NEAR(right, kDisplay.x - 22.0f, 1.0f);  // at rest 22 from the edge

  // The light theme keeps the dark card with white text.
  set_theme_choice(ThemeChoice::Light);
  screen.frames(2);
  ASSERT_FALSE(palette_for().dark);
  EXPECT_FALSE(vertices_in(window_named("toasts"), LIGHT_PALETTE.sidebar_bg).empty());
  EXPECT_TRUE(vertices_in(window_named("toasts"), LIGHT_PALETTE.raised).empty());
}

TEST(DropOverlay, ShowsOverTheMainScreenBelowTheNotices) {
  AppFixture world(fakes::inline_jobs());
  ClientApp& app = *world.app;
  Frames screen(world);
  screen.input.hovering = true;
  screen.frames(2);
  EXPECT_EQ(window_named("drop"), nullptr);  // not on the sign-in screen

  world.sign_in();
  app.toast("copied", ToastKind::Info);
  screen.input.hovering = true;
  screen.frames(3);
  const ImGuiWindow* drop = window_named("drop");
  ASSERT_NE(drop, nullptr);
  EXPECT_GT(display_index(drop), display_index(window_named("sidebar")));
  EXPECT_GT(display_index(drop), display_index(window_named("##main")));
  EXPECT_GT(display_index(window_named("toasts")), display_index(drop));
  // The dimmed backdrop covers the whole window, the dashed zone starts right of the sidebar.
  const Palette& p = palette_for();
  const auto backdrop = vertices_in(drop, with_alpha_byte(p.bg, 209));
  ASSERT_FALSE(backdrop.empty());
  float left = 1e9f;
  for (const ImDrawVert& v : backdrop) left = std::min(left, v.pos.x);
  EXPECT_NEAR(left, 0.0f, 0.5f);
  const auto zone = vertices_in(drop, with_alpha_byte(p.accent, 20));
  ASSERT_FALSE(zone.empty());
  left = 1e9f;
  for (const ImDrawVert& v : zone) left = std::min(left, v.pos.x);
  EXPECT_NEAR(left, 236.0f + 14.0f, 0.5f);

  screen.input.hovering = false;
  screen.frames(2);
  EXPECT_EQ(window_named("drop"), nullptr);
}

TEST(DropOverlay, DroppedFilesGoToTheOpenFolderOnlyOnMainScreen) {
  AppFixture world(fakes::inline_jobs());
  ClientApp& app = *world.app;
  const std::filesystem::path file = world.temp.path() / "photo.jpg";
  std::ofstream(file) << "jpeg";
  Frames screen(world);
  screen.input.dropped = {file};
  screen.frame();
  EXPECT_TRUE(app.uploads->snapshot().empty());  // ignored on the sign-in screen

  world.sign_in();
  app.tab = Tab::Files;
  app.files_view.folder = 77;
  app.files_view.loaded = true;
  screen.input.dropped = {file};
  screen.frame();
  EXPECT_EQ(app.tab, Tab::Uploads);
  EXPECT_EQ(app.uploads_view.target, std::optional<std::int64_t>(77));
  EXPECT_EQ(app.uploads->snapshot().size(), 1u);
}

}  // namespace
}  // namespace mireloft::app
