// The program in a real window against a service whose texts run to 10 MB: an error
// on the account request, a user name, release notes, a folder's date and the error
// of a link. The window keeps drawing (counted in the frame log the program writes for
// tests), no frame costs the GUI thread more than a moment, a click is answered, and
// both the close button and SIGTERM end the program normally.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

#include "app_window/driver.h"
#include "app_window/program_home.h"
#include "config/config.h"
#include "config/local_state.h"
#include "fake_service/harness.h"
#include "support/temp_dir.h"

namespace mireloft::testing {
namespace {

constexpr std::size_t kLong = 10u << 20;

// A text of one unbroken word: a line breaker must cut it between characters.
std::string long_word(char c) { return std::string(kLong, c); }

// A text of words with blanks, as long release notes are.
std::string long_prose() {
  static constexpr std::string_view kLine = "Fixes and improvements to transfers and the file list. ";
  std::string out;
  out.reserve(kLong + kLine.size());
  while (out.size() < kLong) out += kLine;
  return out;
}

// The service's error answer with `message`.
std::string error_body(const std::string& message) { return fake::Json{{"ok", false}, {"error", message}}.dump(); }

// The frames of the frame log so far, and the most CPU time (microseconds) the GUI
// thread spent on any one of them.
struct FrameLogReading {
  std::size_t frames = 0;
  long long most_cpu_us = 0;
};

FrameLogReading read_frame_log(const std::filesystem::path& path) {
  FrameLogReading r;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    double began = 0.0;
    long long took = 0;
    long long cpu = 0;
    if (!(fields >> began >> took >> cpu)) continue;
    ++r.frames;
    r.most_cpu_us = std::max(r.most_cpu_us, cpu);
  }
  return r;
}

class LongTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << "no X display: run under xvfb-run";
    svc_.add_account("alice", "pw", false, "123456", fake::Json{{"username", long_word('N')}});
  }

  // Starts the program signed in, drawing a frame every 20 ms at most.
  void start() {
    Config config = Config::defaults();
    config.theme = "dark";
    home_.write_config(config);
    home_.store_session(svc_.token_for("alice"));
    auto env = home_.env(svc_.base_url());
    env["MIRELOFT_TEST_FRAME_LOG"] = frames_path().string();
    env["MIRELOFT_TEST_IDLE_SECONDS"] = "0.02";
    app_ = std::make_unique<AppProcess>(MIRELOFT_PROGRAM, env, home_ / "stderr.txt");
    ASSERT_TRUE(app_->started());
    ASSERT_TRUE(wait_until([&] { return (window_ = x_.find("Mireloft")).has_value(); })) << "no window appeared";
  }

  std::filesystem::path frames_path() const { return home_.frame_log(); }
  std::string stderr_text() const { return read_file(home_ / "stderr.txt"); }

  // True once the service has answered a request for `path` (under /api/desktop).
  bool answered(const std::string& path) const {
    const auto requests = svc_.log_of("api");
    return std::any_of(requests.begin(), requests.end(),
                       [&](const fake::LoggedRequest& r) { return r.path == "/api/desktop" + path; });
  }

  // The window goes on drawing: 20 more frames come, and none so far made the GUI
  // thread work for long (a text laid out again in every frame would).
  void expect_drawing(const std::string& what) {
    const std::size_t before = read_frame_log(frames_path()).frames;
    EXPECT_TRUE(wait_until([&] { return read_frame_log(frames_path()).frames >= before + 20; }, 60s))
        << "the window stopped drawing " << what;
    EXPECT_LT(read_frame_log(frames_path()).most_cpu_us, 2'000'000) << "a frame took seconds " << what;
  }

  // Selects a page in the sidebar and waits for its entry's accent stripe.
  void open_page(int y) {
    ASSERT_TRUE(mouse_.click(100, y));
    const Rgb stripe = kDarkStripe;
    ASSERT_TRUE(wait_until([&] { return x_.capture().count_near(14, y - 5, 17, y + 5, stripe, 12) >= 20; }))
        << "the page at " << y << " was not selected";
  }

  void save_shot(const std::string& name) {
    const auto path = std::filesystem::path(MIRELOFT_ARTIFACTS_DIR) / "window" / "long_texts" / (name + ".png");
    EXPECT_TRUE(x_.capture().save(path)) << path;
  }

  // The connecting screen's Retry button, under an error of at most six lines.
  bool retry_shows() {
    const Rgb primary{0x3B, 0x8D, 0xF0};
    return x_.capture().count_near(520, 480, 540, 496, primary, 12) > 200;
  }

  bool main_screen_shows() {
    const Rgb sidebar = kDarkSidebar;
    return x_.capture().count_near(10, 300, 40, 400, sidebar, 3) > 2000;
  }

  void expect_exit_0(const std::string& how) {
    const auto code = app_->wait_exit(120s);
    ASSERT_TRUE(code.has_value()) << "the program did not end after " << how;
    EXPECT_EQ(*code, 0) << stderr_text();
  }

  fake::FakeService svc_;
  ProgramHome home_;
  XDisplay x_;
  Mouse mouse_{home_.frame_log()};
  std::unique_ptr<AppProcess> app_;
  std::optional<Window> window_;
};

TEST_F(LongTextsTest, EveryPageKeepsDrawingAndTheCloseButtonEnds) {
  // The account request fails once with a long error; the next one brings the account
  // with its long user name. A newer release has long notes, a folder a long date, and
  // reading a link fails with a long error.
  svc_.add_fault({{"scope", "api"},
                  {"method", "GET"},
                  {"match", "/me"},
                  {"status", 500},
                  {"body", error_body(long_word('E'))},
                  {"times", 1}});
  svc_.settings({{"release",
                  {{"version", "9.9.9"},
                   {"minVersion", "1.0.0"},
                   {"notes", long_prose()},
                   {"url", "https://example.test/get"},
                   {"size", 1}}}});
  svc_.create_folder("alice", "Dated", std::nullopt, {}, long_word('D'));
  svc_.add_fault({{"scope", "api"}, {"match", "/resolve"}, {"status", 500}, {"body", error_body(long_word('R'))}});
  start();

  // The connecting screen with the error.
  ASSERT_TRUE(wait_until([&] { return retry_shows(); })) << "the error never showed\n" << stderr_text();
  expect_drawing("with a long error on the connecting screen");
  save_shot("connecting");
  // Retry signs in.
  ASSERT_TRUE(mouse_.click(554, 488));
  ASSERT_TRUE(wait_until([&] { return main_screen_shows(); })) << "Retry was not answered\n" << stderr_text();
  expect_drawing("with a long user name");

  open_page(295);  // Settings: the account's name, the release notes in About
  expect_drawing("on Settings with long release notes");
  save_shot("settings");
  open_page(209);  // My files: a folder with a long date
  ASSERT_TRUE(wait_until([&] { return answered("/files"); }));
  expect_drawing("on My files with a long date");

  open_page(123);  // Downloads: a link whose reading fails with a long error
  ASSERT_TRUE(mouse_.click(700, 140));
  type_text(svc_.base_url() + "/abc/file");
  ASSERT_TRUE(mouse_.click(1163, 209));
  ASSERT_TRUE(wait_until([&] { return answered("/resolve"); })) << "the link was not sent";
  expect_drawing("with a long error under the link box");
  save_shot("downloads");

  x_.request_close(*window_);
  expect_exit_0("its close button");
}

TEST_F(LongTextsTest, SigtermEndsWhileALongErrorShows) {
  svc_.add_fault(
      {{"scope", "api"}, {"method", "GET"}, {"match", "/me"}, {"status", 500}, {"body", error_body(long_word('E'))}});
  start();
  ASSERT_TRUE(wait_until([&] { return retry_shows(); })) << "the error never showed\n" << stderr_text();
  expect_drawing("with a long error on the connecting screen");
  ASSERT_EQ(::kill(app_->pid(), SIGTERM), 0);
  expect_exit_0("SIGTERM");
}

// A proxy's error page of twenty short lines of plain text on the account request: the
// connecting screen shows at most six lines of it, all above its Retry and Sign out
// buttons, and below them only the window's background.
TEST_F(LongTextsTest, AnErrorOfManyShortLinesStaysAboveTheButtons) {
  std::string page;
  for (int i = 1; i <= 20; ++i) page += "Bad gateway\n";
  svc_.add_fault({{"scope", "api"},
                  {"method", "GET"},
                  {"match", "/me"},
                  {"status", 502},
                  {"body", page},
                  {"content_type", "text/plain"}});
  start();
  ASSERT_TRUE(wait_until([&] { return retry_shows(); })) << "the error never showed\n" << stderr_text();
  save_shot("connecting-lines");
  // The buttons (from 514 across, 471 to 505 down) sit under the six centred lines; the
  // column is 380 wide around the window's middle (640). Beside the buttons and below
  // them there is only background.
  const Rgb bg = kDarkBg;
  const Screenshot shot = x_.capture();
  EXPECT_EQ(shot.count_near(380, 512, 900, 760, bg, 6), (760 - 512) * (900 - 380)) << "text drawn below the buttons";
  EXPECT_EQ(shot.count_near(400, 440, 512, 510, bg, 6), (512 - 400) * (510 - 440)) << "text drawn beside the buttons";
  x_.request_close(*window_);
  expect_exit_0("its close button");
}

// Files whose names are longer than a row shows: Rename opens with the whole name, and
// Save with the field as it opened keeps it whole on the service; a typed name
// replaces it. A name of 10 MB, longer than the field takes, opens at once (cut), and
// Save with the field as it opened renames nothing.
TEST_F(LongTextsTest, RenameKeepsALongNameWholeAndNeverSendsItCut) {
  const std::string latin = std::string(1525, 'a') + "part";  // 1,529 characters
  const auto first = svc_.rename_item(svc_.create_file("alice", "a.bin", "x").id, latin + ".bin");
  const std::string huge = long_word('z') + ".bin";
  const auto second = svc_.rename_item(svc_.create_file("alice", "z.bin", "x").id, huge);
  start();
  ASSERT_TRUE(wait_until([&] { return main_screen_shows(); })) << stderr_text();
  open_page(209);  // My files: the Latin name's row first, then the huge one's
  ASSERT_TRUE(wait_until([&] { return answered("/files"); }));
  // The rows are 52 apart from 178 down; a listed row's name is drawn in the light
  // text colour from 370 across.
  const auto row_listed = [&](int row) {
    const int y = 178 + 52 * row;
    return x_.capture().count_near(370, y - 8, 790, y + 8, Rgb{0xE1, 0xE6, 0xED}, 40) > 100;
  };
  ASSERT_TRUE(wait_until([&] { return row_listed(0) && row_listed(1); })) << "the rows were never listed";
  expect_drawing("on My files with a name of 10 MB");
  save_shot("files-long-names");

  const auto stored_name = [&](std::int64_t numeric_id) {
    for (const auto& item : svc_.items("alice"))
      if (item.at("numericId") == numeric_id) return item.at("name").get<std::string>();
    return std::string();
  };
  const auto requests_to = [&](const std::string& method, const std::string& path) {
    const auto requests = svc_.log_of("api");
    return std::count_if(requests.begin(), requests.end(), [&](const fake::LoggedRequest& r) {
      return r.method == method && r.path == "/api/desktop" + path;
    });
  };
  const auto updates = [&] { return requests_to("POST", "/files/update"); };
  const auto listings = [&] { return requests_to("GET", "/files"); };
  const auto dialog_open = [&] {
    return wait_until([&] { return x_.capture().count_near(10, 300, 40, 400, kDarkSidebar, 3) == 0; });
  };
  const auto dialog_closed = [&] {
    return wait_until([&] { return x_.capture().count_near(10, 300, 40, 400, kDarkSidebar, 3) > 2000; });
  };
  // A row's Rename button: 1187 across.
  const auto open_rename = [&](int row) {
    EXPECT_TRUE(mouse_.click(1187, 178 + 52 * row));
    return dialog_open();
  };

  // The Latin name, saved with Enter as the field opened: one rename, the name whole.
  ASSERT_TRUE(open_rename(0)) << "the row's Rename opened no dialog";
  save_shot("rename-long-name");
  const auto listed = listings();
  press_keys("Return");
  ASSERT_TRUE(wait_until([&] { return updates() == 1; })) << "Enter did not rename";
  ASSERT_TRUE(dialog_closed());
  EXPECT_EQ(stored_name(first.numeric_id), latin) << "the rename cut the name";
  // A typed name replaces it, once the listing is read again.
  ASSERT_TRUE(wait_until([&] { return listings() > listed; }));
  ASSERT_TRUE(open_rename(0));
  press_keys("ctrl+a");
  type_text("Short");
  ASSERT_TRUE(mouse_.click(800, 463));  // Save
  ASSERT_TRUE(wait_until([&] { return updates() == 2; })) << "Save did not rename";
  ASSERT_TRUE(wait_until([&] { return stored_name(first.numeric_id) == "Short"; }));
  ASSERT_TRUE(dialog_closed());

  // The name of 10 MB: the dialog opens, the window keeps drawing, and Save with the
  // field as it opened closes it without a rename.
  ASSERT_TRUE(open_rename(1)) << "Rename of a name of 10 MB opened no dialog";
  expect_drawing("with the rename dialog of a name of 10 MB");
  ASSERT_TRUE(mouse_.click(800, 463));  // Save
  ASSERT_TRUE(dialog_closed()) << "Save did not close the dialog";
  expect_drawing("after the rename dialog of a name of 10 MB");
  EXPECT_EQ(updates(), 2) << "a cut name was sent";
  EXPECT_TRUE(stored_name(second.numeric_id) == huge) << "the name of 10 MB changed";

  x_.request_close(*window_);
  expect_exit_0("its close button");
}

}  // namespace
}  // namespace mireloft::testing
