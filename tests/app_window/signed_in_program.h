#pragma once

// The program in a real window against the stand-in service, with the account "alice"
// signed in through a stored session and the dark theme: the fixture of the window
// tests that start from the main screen.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app_window/driver.h"
#include "app_window/program_home.h"
#include "config/config.h"
#include "fake_service/harness.h"

namespace mireloft::testing {

class SignedInProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << "no X display: run under xvfb-run";
    svc_.add_account("alice", "pw");
  }

  // Starts the program, with `extra` added to its environment, and waits for its window
  // and its main screen.
  void start(const std::map<std::string, std::string>& extra = {}) {
    Config config = Config::defaults();
    config.theme = "dark";
    home_.write_config(config);
    home_.store_session(svc_.token_for("alice"));
    auto env = home_.env(svc_.base_url());
    for (const auto& [key, value] : extra) env[key] = value;
    app_ = std::make_unique<AppProcess>(MIRELOFT_PROGRAM, env, home_ / "stderr.txt");
    ASSERT_TRUE(app_->started());
    ASSERT_TRUE(wait_until([&] { return (window_ = x_.find("Mireloft")).has_value(); })) << "no window appeared";
    ASSERT_TRUE(wait_until([&] { return main_screen_shows(); })) << "the main screen never showed\n" << stderr_text();
  }

  std::string stderr_text() const { return read_file(home_ / "stderr.txt"); }

  // The sidebar in its colour: the main screen, with no dialog's backdrop over it.
  bool main_screen_shows() { return x_.capture().count_near(10, 300, 40, 400, kDarkSidebar, 3) > 2000; }

  // Keeps a screenshot among the artifacts, under window/<folder>/<name>.png.
  void save_shot(const Screenshot& shot, const std::string& folder, const std::string& name) {
    const auto path = std::filesystem::path(MIRELOFT_ARTIFACTS_DIR) / "window" / folder / (name + ".png");
    EXPECT_TRUE(shot.save(path)) << path;
  }

  // Closes the window by its close button; the program ends with status 0.
  void close_and_expect_exit_0() {
    x_.request_close(*window_);
    const auto code = app_->wait_exit(120s);
    ASSERT_TRUE(code.has_value()) << "the program did not end after its close button";
    EXPECT_EQ(*code, 0) << stderr_text();
  }

  fake::FakeService svc_;
  ProgramHome home_;
  XDisplay x_;
  Mouse mouse_{home_.frame_log()};
  std::unique_ptr<AppProcess> app_;
  std::optional<Window> window_;
};

}  // namespace mireloft::testing
