// The program in a real window on a virtual X server with Mesa's software OpenGL,
// against the stand-in service: start-up, sign-in by keyboard with and without a
// second factor, a stored session restored and ended, sign-out, every kind of control
// clicked as a mouse clicks, closing the window, and the renderer fallback.
// Screenshots of each screen in both themes go to the build's artifacts folder.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_window/driver.h"
#include "app_window/program_home.h"
#include "config/config.h"
#include "config/local_state.h"
#include "fake_service/harness.h"
#include "support/temp_dir.h"

namespace mireloft::testing {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << "no X display: run under xvfb-run";
    svc_.add_account("alice", "pw");
    svc_.add_account("bob", "pw2", /*two_factor=*/true);
  }

  std::filesystem::path app_dir() const { return home_.app_dir(); }
  std::map<std::string, std::optional<std::string>> env() const { return home_.env(svc_.base_url()); }

  void write_config(const std::string& theme, bool remember, const std::string& last_username,
                    const std::string& lang = "en") {
    Config c = Config::defaults();
    c.lang = lang;
    c.theme = theme;
    c.remember = remember;
    c.last_username = last_username;
    home_.write_config(c);
  }

  void store_session(const std::string& token) { home_.store_session(token); }

  std::unique_ptr<AppProcess> start(std::map<std::string, std::optional<std::string>> extra = {}) {
    auto e = env();
    for (auto& [k, v] : extra) e[k] = v;
    auto app = std::make_unique<AppProcess>(MIRELOFT_PROGRAM, e, home_ / "stderr.txt");
    EXPECT_TRUE(app->started());
    return app;
  }

  Window wait_window() {
    std::optional<Window> w;
    EXPECT_TRUE(wait_until([&] { return (w = x_.find("Mireloft")).has_value(); })) << "no window appeared";
    // The pointer over the window gives it the keyboard (no window manager here).
    move_pointer(kWidth / 2, kHeight / 2);
    return w.value_or(0);
  }

  // Waits until the screen shows `c` over most of the rectangle, then keeps a screenshot.
  bool wait_for_colour(int x0, int y0, int x1, int y1, Rgb c, const std::string& shot_name = {}) {
    Screenshot s;
    const int area = (x1 - x0) * (y1 - y0);
    const bool ok = wait_until([&] {
      s = x_.capture();
      return s.width > 0 && s.count_near(x0, y0, x1, y1, c, 3) * 2 > area;
    });
    if (!shot_name.empty()) save_shot(s, shot_name);
    return ok;
  }

  void save_shot(const Screenshot& s, const std::string& name) {
    const auto path = std::filesystem::path(MIRELOFT_ARTIFACTS_DIR) / "window" / (name + ".png");
    EXPECT_TRUE(s.save(path)) << path;
  }

  bool api_seen(const std::string& path) const {
    for (const auto& r : svc_.log_of("api"))
      if (r.path == "/api/desktop" + path && r.status != 0) return true;
    return false;
  }

  bool wait_api(const std::string& path) {
    return wait_until([&] { return api_seen(path); });
  }

  std::string stderr_text() const { return read_file(home_ / "stderr.txt"); }
  // The service calls so far, one per line, for a failure's message.
  std::string api_requests() const {
    std::string out;
    for (const auto& r : svc_.log_of("api")) out += "\n  " + r.method + " " + r.target + " " + std::to_string(r.status);
    return out;
  }

  // The sign-in screen's art panel is dark blue in both themes; the form side shows
  // the theme's background.
  bool wait_sign_in(Rgb bg, const std::string& shot = {}) { return wait_for_colour(1200, 40, 1270, 120, bg, shot); }
  bool wait_main(Rgb sidebar, Rgb bg, const std::string& shot = {}) {
    return wait_for_colour(10, 300, 40, 400, sidebar) && wait_for_colour(1200, 700, 1270, 790, bg, shot);
  }

  // Closes the window and expects a clean exit.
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

TEST_F(WindowTest, SignsInByKeyboardAndSavesEverythingAtExit) {
  write_config("dark", /*remember=*/true, "");
  auto app = start();
  const Window w = wait_window();
  ASSERT_TRUE(wait_sign_in(kDarkBg, "sign-in-dark"));
  // The empty user-name field has the focus; Tab moves to the password.
  type_text("alice");
  press_keys("Tab");
  type_text("pw");
  press_keys("Return");
  ASSERT_TRUE(wait_api("/login"));
  ASSERT_TRUE(wait_api("/folders")) << "the main screen did not load the folder tree";
  EXPECT_TRUE(wait_main(kDarkSidebar, kDarkBg, "main-dark"));
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(app_dir() / "session.bin"); }));
  close(*app, w);
  EXPECT_TRUE(std::filesystem::exists(app_dir() / "downloads.json"));
  EXPECT_TRUE(std::filesystem::exists(app_dir() / "uploads.json"));
  const auto config = nlohmann::json::parse(read_file(app_dir() / "config.json"));
  EXPECT_EQ(config.at("last_username"), "alice");
}

TEST_F(WindowTest, JapaneseScreensDrawTheirScript) {
  write_config("dark", true, "alice", "ja");
  auto app = start();
  const Window w = wait_window();
  ASSERT_TRUE(wait_sign_in(kDarkBg, "sign-in-ja"));
  type_text("pw");
  press_keys("Return");
  ASSERT_TRUE(wait_api("/folders"));
  EXPECT_TRUE(wait_main(kDarkSidebar, kDarkBg, "main-ja"));
  close(*app, w);
}

TEST_F(WindowTest, SecondFactorWithoutRememberKeepsNoSession) {
  write_config("light", /*remember=*/false, "bob");
  auto app = start();
  const Window w = wait_window();
  ASSERT_TRUE(wait_sign_in(kLightBg, "sign-in-light"));
  const Screenshot before = x_.capture();
  // The user name is filled in, so the password field has the focus.
  type_text("pw2");
  press_keys("Return");
  ASSERT_TRUE(wait_api("/login"));
  // The code card replaces the password card.
  Screenshot code_card;
  ASSERT_TRUE(wait_until([&] {
    code_card = x_.capture();
    return code_card.count_changed(before, 720, 150, 1080, 650, 4) > 200;
  }));
  save_shot(code_card, "two-factor-light");
  type_text("123 456");
  press_keys("Return");
  ASSERT_TRUE(wait_api("/login/2fa"));
  ASSERT_TRUE(wait_api("/folders"));
  EXPECT_TRUE(wait_main(kLightSidebar, kLightBg, "main-light"));
  close(*app, w);
  EXPECT_FALSE(std::filesystem::exists(app_dir() / "session.bin"));
}

class ThemedWindowTest : public WindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ThemedWindowTest, RestoresTheSessionThenSignsOut) {
  const bool dark = GetParam();
  const std::string theme = dark ? "dark" : "light";
  write_config(theme, true, "alice");
  const std::string token = svc_.token_for("alice");
  store_session(token);
  // A slow account answer keeps the connecting screen up long enough to see it.
  svc_.add_fault({{"scope", "api"}, {"match", "/me"}, {"delay_ms", 2500}, {"times", 1}});
  auto app = start();
  const Window w = wait_window();
  ASSERT_TRUE(wait_for_colour(1150, 40, 1270, 120, dark ? kDarkBg : kLightBg, "connecting-" + theme));
  ASSERT_TRUE(wait_api("/me"));
  const auto api = svc_.log_of("api");
  ASSERT_FALSE(api.empty());
  const auto first =
      std::find_if(api.begin(), api.end(), [](const auto& r) { return r.path != "/api/desktop/version"; });
  ASSERT_NE(first, api.end());
  EXPECT_EQ(first->path, "/api/desktop/me");
  EXPECT_EQ(first->header("Authorization").value_or(""), "Bearer " + token);
  ASSERT_TRUE(wait_api("/folders"));
  ASSERT_TRUE(wait_main(dark ? kDarkSidebar : kLightSidebar, dark ? kDarkBg : kLightBg));
  // The sign-out button at the right end of the sidebar's account card.
  ASSERT_TRUE(mouse_.click(197, 759));
  EXPECT_TRUE(wait_until([&] { return !std::filesystem::exists(app_dir() / "session.bin"); }));
  EXPECT_TRUE(wait_sign_in(dark ? kDarkBg : kLightBg, "signed-out-" + theme));
  close(*app, w);
}

TEST_P(ThemedWindowTest, EveryPageAndADownloadThroughTheLinkBox) {
  const bool dark = GetParam();
  const std::string theme = dark ? "dark" : "light";
  write_config(theme, true, "alice");
  store_session(svc_.token_for("alice"));
  const std::string a = fake::FakeService::pattern(11, 3u << 20);
  const std::string b = fake::FakeService::pattern(12, 777);
  const auto fa = svc_.create_file("alice", "first.bin", a);
  const auto folder = svc_.create_folder("alice", "Shared");
  svc_.create_file("alice", "second.bin", b, fake::FileOptions().in(folder.numeric_id));
  auto app = start();
  const Window w = wait_window();
  ASSERT_TRUE(wait_api("/folders"));
  ASSERT_TRUE(wait_main(dark ? kDarkSidebar : kLightSidebar, dark ? kDarkBg : kLightBg));
  // Two links in the link box, then the Download button.
  ASSERT_TRUE(mouse_.click(700, 140));
  type_text(svc_.base_url() + "/" + fa.id + "/file");
  press_keys("Return");
  type_text(svc_.base_url() + "/" + folder.id + "/folder");
  ASSERT_TRUE(mouse_.click(1163, 209));
  const auto dl = home_.path() / "Downloads";
  EXPECT_TRUE(wait_until([&] {
    return std::filesystem::exists(dl / "first.bin") && std::filesystem::exists(dl / "Shared" / "second.bin") &&
           read_file(dl / "first.bin") == a && read_file(dl / "Shared" / "second.bin") == b;
  })) << "the two links were not downloaded byte for byte";
  Screenshot done;
  wait_until([&] { return (done = x_.capture()).width > 0; });
  save_shot(done, "page-downloads-" + theme);
  // The other pages, from the sidebar.
  const std::pair<int, const char*> pages[] = {{166, "uploads"}, {209, "files"}, {252, "remote"}, {295, "settings"}};
  for (const auto& [y, name] : pages) {
    ASSERT_TRUE(mouse_.click(100, y));
    // The page settles once its entrance has played; wait for two equal screens.
    Screenshot last;
    Screenshot now;
    wait_until([&] {
      last = now;
      now = x_.capture();
      return last.width > 0 && last.rgba == now.rgba;
    });
    save_shot(now, std::string("page-") + name + "-" + theme);
  }
  close(*app, w);
}

INSTANTIATE_TEST_SUITE_P(Themes, ThemedWindowTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

TEST_F(WindowTest, UploadsThroughThePickerAndStartsRemoteJobs) {
  write_config("dark", true, "alice");
  store_session(svc_.token_for("alice"));
  // Two local files, and a file chooser that picks them.
  const auto up = home_.path() / "to upload";
  std::filesystem::create_directories(up);
  const std::string a = fake::FakeService::pattern(21, 100000);
  const std::string b = "a small one\n";
  std::ofstream(up / "a.bin", std::ios::binary) << a;
  std::ofstream(up / "b.txt", std::ios::binary) << b;
  const auto bin = home_.path() / "bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "zenity") << "#!/bin/sh\nprintf '%s\\n%s\\n' '" << (up / "a.bin").string() << "' '"
                                << (up / "b.txt").string() << "'\n";
  std::filesystem::permissions(bin / "zenity", std::filesystem::perms::owner_all);
  const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  auto app = start({{"PATH", path}});
  const Window w = wait_window();
  ASSERT_TRUE(wait_api("/folders"));
  ASSERT_TRUE(wait_main(kDarkSidebar, kDarkBg));
  ASSERT_TRUE(mouse_.click(100, 166));  // Uploads
  ASSERT_TRUE(mouse_.click(647, 200));  // Add files...
  EXPECT_TRUE(wait_until([&] {
    int found = 0;
    for (const auto& item : svc_.items("alice")) {
      if (!item.contains("name") || !item.contains("id")) continue;
      const auto bytes = svc_.stored_file(item["id"].get<std::string>());
      if (item["name"] == "a.bin" && bytes == a) ++found;
      if (item["name"] == "b.txt" && bytes == b) ++found;
    }
    return found == 2;
  })) << "the picked files did not arrive whole";
  Screenshot uploaded;
  wait_until([&] { return (uploaded = x_.capture()).width > 0; });
  save_shot(uploaded, "uploaded-dark");
  ASSERT_TRUE(mouse_.click(100, 252));  // Remote upload
  ASSERT_TRUE(mouse_.click(700, 140));
  type_text("http://example.test/one.bin");
  press_keys("Return");
  type_text("http://example.test/two.bin");
  ASSERT_TRUE(mouse_.click(1156, 217));  // Start import
  EXPECT_TRUE(wait_api("/upload/remote"));
  EXPECT_TRUE(wait_api("/upload/remote/progress"));
  close(*app, w);
}

TEST_F(WindowTest, AnExpiredStoredSessionEndsAtTheSignInForm) {
  write_config("dark", true, "alice");
  store_session("no-longer-valid");
  auto app = start();
  const Window w = wait_window();
  ASSERT_TRUE(wait_api("/me"));
  EXPECT_TRUE(wait_until([&] { return !std::filesystem::exists(app_dir() / "session.bin"); }));
  EXPECT_TRUE(wait_sign_in(kDarkBg, "session-ended-dark"));
  close(*app, w);
}

TEST_F(WindowTest, ClosingPausesARunningDownloadAndKeepsItPaused) {
  write_config("dark", true, "");
  const auto file = svc_.create_generated_file("alice", "big.bin", 64u << 20, 5);
  svc_.add_fault({{"scope", "storage"}, {"match", "file:" + file.id}, {"rate", 512 * 1024}});
  const auto dl = home_.path() / "Downloads";
  nlohmann::json list = nlohmann::json::array();
  list.push_back({{"uid", 1},
                  {"file_id", file.id},
                  {"name", "big.bin"},
                  {"rel_dir", ""},
                  {"dest", dl.string()},
                  {"size", 64u << 20},
                  {"done", 0},
                  {"state", "Queued"},
                  {"message", ""},
                  {"final_path", nullptr}});
  std::ofstream(app_dir() / "downloads.json") << list.dump();
  auto app = start();
  const Window w = wait_window();
  ASSERT_TRUE(wait_until([&] {
    for (const auto& r : svc_.log_of("storage"))
      if (r.method == "GET") return true;
    return false;
  }));
  close(*app, w);
  const auto saved = nlohmann::json::parse(read_file(app_dir() / "downloads.json"));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].at("state"), "Paused");
  EXPECT_TRUE(std::filesystem::exists(app_dir() / "config.json"));
}

// Keys 1 ms apart reach the fields they were typed for, across a Tab that moves the
// focus; text pasted in a script the font atlas lacks is inserted once, although its
// characters are looked up and added between two frames while Ctrl+V is still held.
TEST_F(WindowTest, KeysAtOnceAndPastedNonLatinTextLandOnce) {
  write_config("dark", /*remember=*/false, "");
  auto app = start();
  const Window w = wait_window();
  ASSERT_TRUE(wait_sign_in(kDarkBg));
  keys_at_once({"a", "l", "i", "c", "e", "Tab", "p", "w", "Return"});
  ASSERT_TRUE(wait_api("/login"));
  for (const auto& r : svc_.log_of("api")) {
    if (r.path == "/api/desktop/login") {
      ASSERT_EQ(r.status, 200) << "the sign-in was not sent as alice with pw";
    }
  }
  ASSERT_TRUE(wait_api("/folders"));
  ASSERT_TRUE(wait_main(kDarkSidebar, kDarkBg));
  ASSERT_TRUE(mouse_.click(100, 209));  // My files
  ASSERT_TRUE(wait_api("/files"));
  const std::string tokyo = "\u6771\u4eac";  // 東京
  ClipboardOwner clipboard(tokyo);
  ASSERT_TRUE(clipboard.owns());
  // The search box once the page has come in; its border lights up with the focus.
  const Screenshot page = wait_settled(x_);
  const auto focus_ring = [](const Screenshot& shot) { return shot.count_near(760, 20, 1020, 70, kDarkStripe, 40); };
  ASSERT_LT(focus_ring(page), 20) << "the search box showed its focus before the click";
  ASSERT_TRUE(mouse_.click(880, 45));
  ASSERT_TRUE(wait_until([&] { return focus_ring(x_.capture()) > 200; })) << "the search box took no focus";
  press_keys("ctrl+v");
  press_keys("Return");
  std::optional<std::string> searched;
  EXPECT_TRUE(wait_until([&] {
    for (const auto& r : svc_.log_of("api"))
      if (r.path == "/api/desktop/files" && r.query.find("search=") != std::string::npos) searched = r.query;
    return searched.has_value();
  })) << "no search was asked for; the clipboard was asked for: "
      << clipboard.requests() << "; the service saw:" << api_requests() << "\n"
      << stderr_text();
  EXPECT_EQ(searched.value_or(""), "page=1&perPage=100&search=%E6%9D%B1%E4%BA%AC");
  Screenshot shot;
  wait_until([&] { return (shot = x_.capture()).width > 0; });
  save_shot(shot, "search-pasted-tokyo");
  close(*app, w);
}

// Frames come only from input here (every timed redraw waits an hour): a row action
// and a dialog show because the click brings its own frames. Then a chooser: the window
// stays drawn while it is open, and clicks made on the window meanwhile (Remove on a
// row, the chooser's button again) do nothing, then or after it closes. The session's
// end (SIGHUP) then closes the window and saves.
TEST_F(WindowTest, InputBringsItsFramesAndAChooserTakesNoClicks) {
  write_config("dark", true, "alice");
  store_session(svc_.token_for("alice"));
  const auto dl = home_.path() / "Downloads";
  nlohmann::json list = nlohmann::json::array();
  for (int uid : {1, 2}) {
    const std::string name = uid == 1 ? "one.bin" : "two.bin";
    const auto file = svc_.create_generated_file("alice", name, 1u << 20, static_cast<std::uint32_t>(uid));
    list.push_back({{"uid", uid},
                    {"file_id", file.id},
                    {"name", name},
                    {"rel_dir", ""},
                    {"dest", dl.string()},
                    {"size", 1u << 20},
                    {"done", 0},
                    {"state", "Paused"},
                    {"message", ""},
                    {"final_path", nullptr}});
  }
  std::ofstream(app_dir() / "downloads.json") << list.dump();
  // A chooser that stays open until the test lets it go, then picks a folder.
  const auto bin = home_.path() / "bin";
  const auto picked = home_.path() / "picked folder";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(picked);
  std::ofstream(bin / "zenity") << "#!/bin/sh\n"
                                << "if [ \"$1\" = --version ]; then echo 3.44.0; exit 0; fi\n"
                                << "printf '%s\\n' \"$*\" >> '" << (bin / "choosers").string() << "'\n"
                                << "touch '" << (bin / "open").string() << "'\n"
                                << "while [ ! -e '" << (bin / "release").string() << "' ]; do sleep 0.05; done\n"
                                << "printf '%s\\n' '" << picked.string() << "'\n";
  std::filesystem::permissions(bin / "zenity", std::filesystem::perms::owner_all);
  const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  auto app = start({{"PATH", path}, {"MIRELOFT_TEST_IDLE_SECONDS", "3600"}});
  const Window w = wait_window();
  ASSERT_TRUE(wait_api("/folders"));
  ASSERT_TRUE(wait_main(kDarkSidebar, kDarkBg));

  // Resume on the first row: its badge changes without waiting for a timed frame.
  auto differs = [](const Screenshot& a, const Screenshot& b, int x0, int y0, int x1, int y1) {
    int changed = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const Rgb p = a.at(x, y);
        const Rgb q = b.at(x, y);
        changed += (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b)) > 30;
      }
    return changed;
  };
  const Screenshot paused = x_.capture();
  ASSERT_TRUE(mouse_.click(1190, 448));
  const auto clicked = std::chrono::steady_clock::now();
  Screenshot resumed;
  EXPECT_TRUE(wait_until(
      [&] {
        resumed = x_.capture();
        return differs(paused, resumed, 330, 444, 460, 468) > 40;
      },
      30s))
      << "the resumed row did not change on screen";
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked);
  RecordProperty("click_to_resumed_row_ms", static_cast<int>(ms.count()));
  save_shot(resumed, "input-resumed-row");

  // New folder on My files: the dialog shows in the middle of the page.
  ASSERT_TRUE(mouse_.click(100, 209));
  ASSERT_TRUE(wait_api("/files"));
  Screenshot page;
  Screenshot settled;
  wait_until([&] {
    page = settled;
    settled = x_.capture();
    return page.width > 0 && page.rgba == settled.rgba;
  });
  ASSERT_TRUE(mouse_.click(1070, 45));
  Screenshot dialog;
  EXPECT_TRUE(wait_until(
      [&] {
        dialog = x_.capture();
        return differs(settled, dialog, 430, 310, 850, 490) > 5000;
      },
      30s))
      << "the new-folder dialog did not show";
  save_shot(dialog, "input-new-folder-dialog");
  press_keys("Escape");
  ASSERT_TRUE(mouse_.click(100, 123));  // back to Downloads
  Screenshot downloads;
  EXPECT_TRUE(wait_until(
      [&] {
        downloads = x_.capture();
        return differs(settled, downloads, 266, 20, 600, 60) > 200;
      },
      30s));

  // The chooser of the download folder, and two clicks while it is open.
  ASSERT_TRUE(mouse_.click(377, 205));  // Change...
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(bin / "open"); })) << "no chooser opened";
  mouse_.click_without_frames(1223, 526);  // Remove on the second row
  mouse_.click_without_frames(377, 205);   // Change... again
  // Uncovered, the window is drawn again although the chooser still runs.
  x_.cover_and_uncover(0, 250, 400, 300);
  EXPECT_TRUE(wait_for_colour(10, 300, 40, 400, kDarkSidebar, "chooser-open-uncovered"));
  std::ofstream(bin / "release") << "";
  EXPECT_TRUE(wait_until([&] {
    const auto config = nlohmann::json::parse(read_file(app_dir() / "config.json"), nullptr, false);
    return config.is_object() && config.value("download_dir", "") == picked.string();
  })) << "the picked folder did not become the download folder";
  // A click after the chooser: once it shows, any input left from before was handled.
  const Screenshot before_uploads = x_.capture();
  ASSERT_TRUE(mouse_.click(100, 166));  // Uploads
  EXPECT_TRUE(wait_until([&] { return differs(before_uploads, x_.capture(), 266, 20, 600, 60) > 200; }, 30s));

  ::kill(app->pid(), SIGHUP);
  const auto code = app->wait_exit(60s);
  ASSERT_TRUE(code.has_value()) << "the program did not end on SIGHUP";
  EXPECT_EQ(*code, 0) << stderr_text();
  const auto saved = nlohmann::json::parse(read_file(app_dir() / "downloads.json"));
  EXPECT_EQ(saved.size(), 2u) << "a click made while the chooser was open removed a row";

  const std::string choosers = read_file(bin / "choosers");
  EXPECT_EQ(std::count(choosers.begin(), choosers.end(), '\n'), 1) << choosers;
  EXPECT_NE(choosers.find("--modal --attach=" + std::to_string(w)), std::string::npos) << choosers;
}

// The desktop session ending (SIGTERM) closes the window as its close button does:
// the running download is paused, both lists and the settings are saved, status 0.
TEST_F(WindowTest, SessionEndPausesARunningDownloadAndSaves) {
  write_config("dark", true, "");
  const auto file = svc_.create_generated_file("alice", "big.bin", 64u << 20, 7);
  svc_.add_fault({{"scope", "storage"}, {"match", "file:" + file.id}, {"rate", 512 * 1024}});
  nlohmann::json list = nlohmann::json::array();
  list.push_back({{"uid", 1},
                  {"file_id", file.id},
                  {"name", "big.bin"},
                  {"rel_dir", ""},
                  {"dest", (home_.path() / "Downloads").string()},
                  {"size", 64u << 20},
                  {"done", 0},
                  {"state", "Queued"},
                  {"message", ""},
                  {"final_path", nullptr}});
  std::ofstream(app_dir() / "downloads.json") << list.dump();
  std::filesystem::remove(app_dir() / "config.json");
  auto app = start();
  wait_window();
  ASSERT_TRUE(wait_until([&] {
    for (const auto& r : svc_.log_of("storage"))
      if (r.method == "GET") return true;
    return false;
  }));
  ::kill(app->pid(), SIGTERM);
  const auto code = app->wait_exit(60s);
  ASSERT_TRUE(code.has_value()) << "the program did not end on SIGTERM";
  EXPECT_EQ(*code, 0) << stderr_text();
  const auto saved = nlohmann::json::parse(read_file(app_dir() / "downloads.json"));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].at("state"), "Paused");
  EXPECT_TRUE(std::filesystem::exists(app_dir() / "uploads.json"));
  EXPECT_TRUE(std::filesystem::exists(app_dir() / "config.json"));
}

// Every kind of control, clicked as a mouse clicks (the button held over frames, a
// few for half a second), acts, each checked by what it does: the filter tabs and a
// row's buttons on Downloads, the visibility segments on Uploads, the steppers, the
// switch, the theme segments and the language list on Settings, and on My files the
// refresh button, a folder's name, paging, the crumbs, a row's check box, the selection
// bar, the dialogs' buttons, a row's rename button and the New folder button; the
// sidebar leads from page to page. A press that leaves its stepper does nothing, and
// one stepper takes a quick tap (press and release at once) as well.
TEST_F(WindowTest, EveryKindOfControlActsOnAClickAsAMouseGivesIt) {
  write_config("dark", true, "alice");
  store_session(svc_.token_for("alice"));
  const std::string one_bytes = fake::FakeService::pattern(31, 1u << 20);
  const auto one = svc_.create_file("alice", "one.bin", one_bytes);
  const auto two = svc_.create_generated_file("alice", "two.bin", 1000, 32);
  const auto many = svc_.create_folder("alice", "Many");
  svc_.create_bulk_files("alice", many.numeric_id, 120);  // two pages
  svc_.create_folder("alice", "Album");
  const auto notes = svc_.create_file("alice", "notes.txt", "some notes");
  const auto dl = home_.path() / "Downloads";
  nlohmann::json list = nlohmann::json::array();
  const auto task = [&](int uid, const fake::CreatedItem& file, const std::string& name, std::uint64_t size,
                        const std::string& state, const std::string& message) {
    list.push_back({{"uid", uid},
                    {"file_id", file.id},
                    {"name", name},
                    {"rel_dir", ""},
                    {"dest", dl.string()},
                    {"size", size},
                    {"done", 0},
                    {"state", state},
                    {"message", message},
                    {"final_path", nullptr}});
  };
  task(1, one, "one.bin", 1u << 20, "Paused", "");
  task(2, two, "two.bin", 1000, "Failed", "The storage said no.");
  std::ofstream(app_dir() / "downloads.json") << list.dump();
  auto app = start();
  const Window w = wait_window();
  ASSERT_TRUE(wait_api("/folders"));
  ASSERT_TRUE(wait_main(kDarkSidebar, kDarkBg));

  const auto config_has = [&](const std::string& key, const nlohmann::json& value) {
    return wait_until([&] {
      const auto c = nlohmann::json::parse(read_file(app_dir() / "config.json"), nullptr, false);
      return c.is_object() && c.contains(key) && c[key] == value;
    });
  };
  const auto screen_has = [&](int x0, int y0, int x1, int y1, Rgb c, int at_least) {
    return wait_until([&] { return x_.capture().count_near(x0, y0, x1, y1, c, 3) >= at_least; });
  };
  // The sidebar's accent stripe beside the entry of the page shown.
  const auto page_shown = [&](int y) { return screen_has(14, y - 5, 17, y + 5, kDarkStripe, 20); };
  // The last request the stand-in logged, and a request logged after it, answered.
  const auto last_seq = [&] {
    const auto log = svc_.log();
    return log.empty() ? std::uint64_t{0} : log.back().seq;
  };
  const auto request_after = [&](std::uint64_t since, const std::string& method, const std::string& path,
                                 const std::function<bool(const fake::LoggedRequest&)>& matches) {
    return wait_until([&] {
      for (const auto& r : svc_.log(since))
        if (r.method == method && r.path == "/api/desktop" + path && r.status != 0 && matches(r)) return true;
      return false;
    });
  };
  const auto listing_after = [&](std::uint64_t since, const std::string& query) {
    const bool asked = request_after(since, "GET", "/files", [&](const auto& r) { return r.query == query; });
    wait_settled(x_);  // the answer drawn
    return asked;
  };

  // Downloads: the filter tabs, then a row's Resume and Remove. A row's card stands in
  // each row's place while shown; its state chip tells the row.
  constexpr Rgb kCard{18, 26, 44};
  constexpr Rgb kPausedChip{58, 42, 18};
  constexpr Rgb kFailedChip{59, 26, 31};
  const auto row_shown = [&](int row) {
    return x_.capture().count_near(1000, 420 + 78 * row, 1150, 430 + 78 * row, kCard, 3) > 1400;
  };
  const auto only_row = [&](Rgb chip) {
    return wait_until([&] {
      const Screenshot s = x_.capture();
      return s.count_near(334, 448, 390, 462, chip, 3) > 100 && s.count_near(1000, 498, 1150, 508, kDarkBg, 3) > 1400;
    });
  };
  ASSERT_TRUE(mouse_.click(545, 380));  // Failed
  EXPECT_TRUE(only_row(kFailedChip)) << "the Failed tab did not show the failed download alone";
  ASSERT_TRUE(mouse_.click(370, 380, 500ms));  // In progress
  EXPECT_TRUE(only_row(kPausedChip)) << "the In progress tab did not show the paused download alone";
  ASSERT_TRUE(mouse_.click(463, 380));  // Completed
  EXPECT_TRUE(wait_until([&] { return !row_shown(0) && !row_shown(1); })) << "the Completed tab showed rows";
  ASSERT_TRUE(mouse_.click(295, 380));  // All
  EXPECT_TRUE(wait_until([&] { return row_shown(0) && row_shown(1); })) << "the All tab did not show both rows";
  ASSERT_TRUE(mouse_.click(1190, 448));  // Resume on one.bin
  EXPECT_TRUE(wait_until([&] { return read_file(dl / "one.bin") == one_bytes; })) << "Resume did not download";
  ASSERT_TRUE(mouse_.click(1223, 526));  // Remove on two.bin
  EXPECT_TRUE(wait_until([&] { return !row_shown(1); })) << "Remove left the row";

  // Uploads: the visibility of new uploads.
  ASSERT_TRUE(mouse_.click(100, 166));
  ASSERT_TRUE(page_shown(166));
  ASSERT_TRUE(mouse_.click(755, 277, 500ms));  // Private
  EXPECT_TRUE(config_has("upload_public", false));
  ASSERT_TRUE(mouse_.click(672, 277));  // Public
  EXPECT_TRUE(config_has("upload_public", true));

  // Settings: the four steppers, the switch, the theme and the language list.
  ASSERT_TRUE(mouse_.click(100, 295));
  ASSERT_TRUE(page_shown(295));
  ASSERT_TRUE(mouse_.press_and_leave(989, 412, 600, 650));  // + of uploads at once, let go elsewhere
  ASSERT_TRUE(mouse_.click(989, 221));                      // + of downloads at once
  EXPECT_TRUE(config_has("max_downloads", 4));
  ASSERT_TRUE(mouse_.tap(905, 282));  // - of connections, a quick tap
  EXPECT_TRUE(config_has("connections", 7));
  ASSERT_TRUE(mouse_.click(905, 473, 500ms));  // - of parts in parallel
  EXPECT_TRUE(config_has("parallel_parts", 3));
  EXPECT_TRUE(config_has("max_uploads", 2)) << "a press that left its button changed the count";
  ASSERT_TRUE(mouse_.click(989, 412));  // + of uploads at once
  EXPECT_TRUE(config_has("max_uploads", 3));
  ASSERT_TRUE(mouse_.click(986, 534));  // Public by default
  EXPECT_TRUE(config_has("upload_public", false));
  ASSERT_TRUE(mouse_.click(927, 726));  // Light
  EXPECT_TRUE(config_has("theme", "light"));
  EXPECT_TRUE(wait_for_colour(1200, 700, 1270, 790, kLightBg));
  ASSERT_TRUE(mouse_.click(978, 726, 500ms));  // Dark
  EXPECT_TRUE(config_has("theme", "dark"));
  EXPECT_TRUE(wait_for_colour(1200, 700, 1270, 790, kDarkBg));
  // The language list opens above its box, a row of 30 points for each language after
  // the system's: English is the second row, Deutsch the seventh.
  const auto open_list = [&] {
    const Screenshot closed = x_.capture();
    EXPECT_TRUE(mouse_.click(890, 664));
    return wait_until([&] { return x_.capture().count_changed(closed, 790, 240, 990, 640, 2) > 2000; });
  };
  ASSERT_TRUE(open_list()) << "the language list did not open";
  ASSERT_TRUE(mouse_.click(840, 424));
  EXPECT_TRUE(config_has("lang", "de"));
  ASSERT_TRUE(open_list()) << "the language list did not open again";
  ASSERT_TRUE(mouse_.click(840, 274));
  EXPECT_TRUE(config_has("lang", "en"));

  // My files: refresh, a folder by its name, its second page and back, the way home.
  std::uint64_t since = last_seq();
  ASSERT_TRUE(mouse_.click(100, 209));
  ASSERT_TRUE(page_shown(209));
  ASSERT_TRUE(listing_after(since, "page=1&perPage=100"));
  since = last_seq();
  ASSERT_TRUE(mouse_.click(1235, 91));  // Refresh
  EXPECT_TRUE(listing_after(since, "page=1&perPage=100")) << "Refresh asked for no listing";
  const std::string in_many = "&folder=" + std::to_string(many.numeric_id);
  since = last_seq();
  ASSERT_TRUE(mouse_.click(375, 230));  // Many
  ASSERT_TRUE(listing_after(since, "page=1&perPage=100" + in_many)) << "the folder's name did not open it";
  since = last_seq();
  ASSERT_TRUE(mouse_.click(1236, 759));  // the next page
  ASSERT_TRUE(listing_after(since, "page=2&perPage=100" + in_many));
  since = last_seq();
  ASSERT_TRUE(mouse_.click(1136, 759));  // the page before
  ASSERT_TRUE(listing_after(since, "page=1&perPage=100" + in_many));
  since = last_seq();
  ASSERT_TRUE(mouse_.click(310, 91));  // the crumb My Files
  ASSERT_TRUE(listing_after(since, "page=1&perPage=100")) << "the crumb did not lead home";

  // The rows are Album, Many, notes.txt, one.bin and two.bin. notes.txt ticked, the
  // selection bar's Delete, then the dialog's Cancel; again, then its Delete.
  constexpr Rgb kSelectedDisc{59, 141, 240};
  const auto dialog_open = [&] {
    return wait_until([&] { return x_.capture().count_near(10, 300, 40, 400, kDarkSidebar, 3) == 0; });
  };
  const auto dialog_closed = [&] { return wait_for_colour(10, 300, 40, 400, kDarkSidebar); };
  ASSERT_TRUE(mouse_.click(295, 282));
  ASSERT_TRUE(screen_has(535, 740, 555, 760, kSelectedDisc, 200)) << "ticking the row showed no selection bar";
  ASSERT_TRUE(mouse_.click(903, 750));  // Delete on the bar
  ASSERT_TRUE(dialog_open()) << "the bar's Delete opened no dialog";
  since = last_seq();
  ASSERT_TRUE(mouse_.click(711, 441));  // Cancel
  ASSERT_TRUE(dialog_closed()) << "Cancel did not close the dialog";
  for (const auto& r : svc_.log(since)) EXPECT_NE(r.path, "/api/desktop/files/delete") << "Cancel deleted";
  ASSERT_TRUE(mouse_.click(903, 750));
  ASSERT_TRUE(dialog_open());
  ASSERT_TRUE(mouse_.click(796, 441));  // Delete
  ASSERT_TRUE(request_after(since, "POST", "/files/delete", [&](const auto& r) {
    return r.body.find(std::to_string(notes.numeric_id)) != std::string::npos;
  })) << "the dialog's Delete did not delete";
  ASSERT_TRUE(listing_after(since, "page=1&perPage=100"));

  // Rename on one.bin's row (now the third) and New folder, each confirmed with Save.
  since = last_seq();
  ASSERT_TRUE(mouse_.click(1187, 282));
  ASSERT_TRUE(dialog_open()) << "the row's Rename opened no dialog";
  press_keys("ctrl+a");
  type_text("first");
  ASSERT_TRUE(mouse_.click(800, 463));  // Save
  EXPECT_TRUE(request_after(since, "POST", "/files/update", [&](const auto& r) {
    return r.body.find("\"first\"") != std::string::npos &&
           r.body.find(std::to_string(one.numeric_id)) != std::string::npos;
  })) << "Save did not rename";
  ASSERT_TRUE(dialog_closed());
  since = last_seq();
  ASSERT_TRUE(mouse_.click(1070, 45));  // New folder
  ASSERT_TRUE(dialog_open()) << "New folder opened no dialog";
  type_text("Fresh");
  ASSERT_TRUE(mouse_.click(800, 463));  // Save
  EXPECT_TRUE(request_after(since, "POST", "/folders", [&](const auto& r) {
    return r.body.find("\"Fresh\"") != std::string::npos;
  })) << "Save made no folder";
  ASSERT_TRUE(dialog_closed());
  save_shot(x_.capture(), "controls-walked");

  close(*app, w);
  const auto saved = nlohmann::json::parse(read_file(app_dir() / "downloads.json"));
  ASSERT_EQ(saved.size(), 1u) << "Remove left its task in the list";
  EXPECT_EQ(saved[0].at("name"), "one.bin");
}

TEST_F(WindowTest, FallsBackToOpenGl21) {
  write_config("dark", true, "");
  auto app = start({{"MESA_GL_VERSION_OVERRIDE", "2.1"}});
  const Window w = wait_window();
  EXPECT_TRUE(wait_sign_in(kDarkBg, "fallback-opengl21"));
  const std::string err = stderr_text();
  EXPECT_NE(err.find("Mireloft: OpenGL 3.3 renderer failed ("), std::string::npos) << err;
  EXPECT_NE(err.find("), trying OpenGL\n"), std::string::npos) << err;
  close(*app, w);
}

TEST_F(WindowTest, BothRenderersFailingEndsWithStatusOne) {
  write_config("dark", true, "");
  auto app = start({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  const auto code = app->wait_exit(30s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 1);
  const std::string err = stderr_text();
  EXPECT_NE(err.find("renderer failed ("), std::string::npos) << err;
  EXPECT_NE(err.find("\nError: "), std::string::npos) << err;
}

}  // namespace
}  // namespace mireloft::testing
