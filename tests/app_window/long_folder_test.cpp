// The program in a real window with a folder link of 100,000 files, against the
// stand-in service: the window keeps drawing while the files are added and with all
// of them listed, and closing it ends the program, also while the add is under way.
// The frames are counted in the frame log the program writes for tests.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "app_window/driver.h"
#include "app_window/program_home.h"
#include "config/config.h"
#include "config/local_state.h"
#include "fake_service/harness.h"
#include "support/temp_dir.h"

namespace mireloft::testing {
namespace {

constexpr std::uint64_t kFiles = 100'000;

// Lines of a file (frames in the frame log); 0 while it does not exist.
std::size_t line_count(const std::filesystem::path& path) {
  const std::string text = read_file(path);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class LongFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << "no X display: run under xvfb-run";
    svc_.add_account("alice", "pw");
    svc_.settings({{"folder_list_limit", kFiles + 1}});
    folder_ = svc_.create_folder("alice", "Many");
    svc_.create_bulk_files("alice", folder_.numeric_id, kFiles);
    // The downloads that start wait for their address, so that the list stays as
    // added and no file is written.
    svc_.add_fault({{"scope", "api"}, {"match", "/download/*"}, {"hold", true}, {"delay_ms", 600000}});
  }

  // A program signed in with its own folders, drawing a frame every 20 ms at most.
  struct Client {
    ProgramHome home;
    std::unique_ptr<AppProcess> app;
    std::filesystem::path dir() const { return home.app_dir(); }
    std::filesystem::path frames() const { return home.frame_log(); }
    std::string stderr_text() const { return read_file(home / "stderr.txt"); }
  };

  void start(Client& c) {
    Config config = Config::defaults();
    config.theme = "dark";
    c.home.write_config(config);
    c.home.store_session(svc_.token_for("alice"));
    auto env = c.home.env(svc_.base_url());
    env["MIRELOFT_TEST_IDLE_SECONDS"] = "0.02";
    c.app = std::make_unique<AppProcess>(MIRELOFT_PROGRAM, env, c.home / "stderr.txt");
    ASSERT_TRUE(c.app->started());
    ASSERT_TRUE(wait_until([&] { return x_.find("Mireloft").has_value(); })) << "no window appeared";
    const Rgb sidebar = kDarkSidebar;
    ASSERT_TRUE(wait_until([&] { return x_.capture().count_near(10, 300, 40, 400, sidebar, 3) > 2000; }))
        << "the main screen never showed\n"
        << c.stderr_text();
  }

  // The folder link into the link box, then the Download button.
  void add_folder_link(const Client& c) {
    Mouse mouse(c.frames());
    ASSERT_TRUE(mouse.click(700, 140));
    type_text(svc_.base_url() + "/" + folder_.id + "/folder");
    ASSERT_TRUE(mouse.click(1163, 209));
  }

  // Closes the window; the program must end with status 0.
  void close(Client& c) {
    if (auto w = x_.find("Mireloft")) x_.request_close(*w);
    const auto code = c.app->wait_exit(120s);
    ASSERT_TRUE(code.has_value()) << "the program did not exit after the window closed";
    EXPECT_EQ(*code, 0) << c.stderr_text();
  }

  fake::FakeService svc_;
  fake::CreatedItem folder_;
  XDisplay x_;
};

TEST_F(LongFolderTest, WindowKeepsDrawingWhileTheFilesArriveAndExitEnds) {
  Client c;
  start(c);
  add_folder_link(c);
  // Until the saved list holds every file, the frames never stop coming for long.
  std::size_t frames = line_count(c.frames());
  auto last_frame_seen = std::chrono::steady_clock::now();
  std::uintmax_t last_size = 0;
  std::size_t listed = 0;
  const auto give_up = std::chrono::steady_clock::now() + 300s;
  while (listed < kFiles && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(500ms);
    const std::size_t now_frames = line_count(c.frames());
    if (now_frames > frames) {
      frames = now_frames;
      last_frame_seen = std::chrono::steady_clock::now();
    }
    ASSERT_LT(std::chrono::steady_clock::now() - last_frame_seen, 15s) << "the window stopped drawing";
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(c.dir() / "downloads.json", ec);
    if (ec || size == last_size) continue;
    last_size = size;
    const auto saved = nlohmann::json::parse(read_file(c.dir() / "downloads.json"), nullptr, false);
    if (saved.is_array()) listed = saved.size();
  }
  ASSERT_EQ(listed, kFiles) << "the folder's files were not all added";
  // With every file listed the window goes on drawing.
  const std::size_t with_all = line_count(c.frames());
  EXPECT_TRUE(wait_until([&] { return line_count(c.frames()) >= with_all + 20; }, 60s))
      << "the window stopped drawing with the long list";
  close(c);
  const auto saved = nlohmann::json::parse(read_file(c.dir() / "downloads.json"), nullptr, false);
  ASSERT_TRUE(saved.is_array());
  EXPECT_EQ(saved.size(), kFiles);
  std::size_t paused = 0;
  for (const auto& t : saved)
    if (t.value("state", "") == "Paused") ++paused;
  EXPECT_EQ(paused, kFiles) << "closing pauses every task";
}

TEST_F(LongFolderTest, ClosingWhileTheFilesAreAddedEnds) {
  Client c;
  start(c);
  add_folder_link(c);
  ASSERT_TRUE(wait_until([&] {
    for (const auto& r : svc_.log_of("api"))
      if (r.path == "/api/desktop/resolve") return true;
    return false;
  }));
  close(c);
  // Whatever was added by then is saved as a list that reads back.
  const auto saved = nlohmann::json::parse(read_file(c.dir() / "downloads.json"), nullptr, false);
  EXPECT_TRUE(saved.is_array() || !std::filesystem::exists(c.dir() / "downloads.json"));
}

}  // namespace
}  // namespace mireloft::testing
