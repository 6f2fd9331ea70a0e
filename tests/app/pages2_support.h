#pragma once

// Test equipment of the My files and Settings pages: a Host that records what the
// pages ask of the desktop, and a signed-in application state against the
// stand-in service.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/shell/logic.h"
#include "fake_service/harness.h"
#include "support/temp_dir.h"

namespace mireloft::testing {

class Pages2Host final : public app::Host {
 public:
  void set_clipboard(const std::string& text) override { clipboard.push_back(text); }
  app::Rect window_rect() const override { return app::Rect{0.0f, 0.0f, 1280.0f, 800.0f}; }
  bool dark() const override { return true; }
  void set_theme(ThemeChoice choice) override { themes.push_back(choice); }
  void request_repaint_within(double) override {}
  void open(const std::string& target) override { opened.push_back(target); }
  void show_in_folder(const std::filesystem::path&) override {}
  app::Picked pick_files() override { return next_pick(); }
  app::Picked pick_folders() override { return next_pick(); }
  app::Picked pick_folder(const std::filesystem::path& start) override {
    folder_starts.push_back(start);
    return next_pick();
  }
  void paste_into_focused() override {}

  std::vector<std::string> clipboard;
  std::vector<ThemeChoice> themes;
  std::vector<std::string> opened;
  std::vector<std::filesystem::path> folder_starts;
  std::deque<app::Picked> picks;  // answers of the next pickers; cancelled when none

 private:
  app::Picked next_pick() {
    if (picks.empty()) return {};
    app::Picked p = picks.front();
    picks.pop_front();
    return p;
  }
};

// A signed-in client of the account "alice" of a fresh stand-in service, with its
// settings home and download folder in a temporary folder.
class SignedInApp {
 public:
  explicit SignedInApp(bool with_upload_scheduler = false) : env_("XDG_CONFIG_HOME", (temp_ / "config").string()) {
    service.add_account("alice", "pw", false, "123456", fake::Json{{"email", "alice@example.com"}});
    auto api = ApiClient::create(service.base_url());
    app::AppDeps deps;
    deps.api = api;
    deps.config.download_dir = temp_ / "downloads";
    std::filesystem::create_directories(deps.config.download_dir);
    deps.data_dir = temp_ / "data";
    deps.downloads = download::DownloadManager::create(api, 3, 8, std::nullopt);
    deps.uploads = upload::UploadManager::create(api, 2, 4, std::nullopt, with_upload_scheduler);
    deps.host = &host;
    deps.session = service.token_for("alice");
    app = app::ClientApp::create(std::move(deps));
    pump_until([this] { return app->screen.kind == app::Screen::Kind::Main; });
  }
  ~SignedInApp() {
    if (app) {
      app->downloads->pause_all();
      app->uploads->pause_all();
    }
    app.reset();
  }

  // Runs the frame logic until `ready` holds (30 s at most); false on time-out.
  bool pump_until(const std::function<bool()>& ready, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      app::logic(*app);
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Waits until no listing is in flight.
  bool listed() {
    return pump_until([this] { return !app->files_view.loading; });
  }
  std::filesystem::path temp(const std::string& name) const { return temp_ / name; }
  std::filesystem::path config_home() const { return temp_ / "config"; }

  fake::FakeService service;
  Pages2Host host;
  std::unique_ptr<app::ClientApp> app;

 private:
  TempDir temp_;
  ScopedEnv env_;
};

}  // namespace mireloft::testing
