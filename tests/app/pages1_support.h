#pragma once

// A client state for the page tests: the stand-in service, both managers in a
// scratch folder, settings kept in that folder, and a desktop that records what
// it is asked to do.

#include <chrono>
#include <filesystem>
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

// A file of the service as the download manager takes it.
inline RemoteFile remote_file(std::string id, std::string name, std::uint64_t size) {
  RemoteFile f;
  f.id = std::move(id);
  f.name = std::move(name);
  f.size = size;
  return f;
}

class PagesHost : public app::Host {
 public:
  void set_clipboard(const std::string& text) override { clipboard.push_back(text); }
  app::Rect window_rect() const override { return app::Rect{0, 0, 1280, 800}; }
  bool dark() const override { return dark_theme; }
  void set_theme(ThemeChoice) override {}
  void request_repaint_within(double) override {}
  void open(const std::string& target) override { opened.push_back(target); }
  void show_in_folder(const std::filesystem::path& file) override { shown.push_back(file); }
  app::Picked pick_files() override { return take(files_answer); }
  app::Picked pick_folders() override { return take(folders_answer); }
  app::Picked pick_folder(const std::filesystem::path& start) override {
    folder_starts.push_back(start);
    return take(folder_answer);
  }
  void paste_into_focused() override { ++pastes; }

  std::vector<std::string> clipboard;
  std::vector<std::string> opened;
  std::vector<std::filesystem::path> shown;
  std::vector<std::filesystem::path> folder_starts;
  app::Picked files_answer;
  app::Picked folders_answer;
  app::Picked folder_answer;
  int picks = 0;
  int pastes = 0;
  bool dark_theme = true;

 private:
  app::Picked take(const app::Picked& answer) {
    ++picks;
    return answer;
  }
};

// The client signed in as "alice" on the Main screen, with the request threads run
// as real threads.
class PagesClient {
 public:
  PagesClient() : config_env_("XDG_CONFIG_HOME", (dir / "config").string()) {
    service.add_account("alice", "pw");
    api = ApiClient::create(service.base_url());
    api->set_token(service.token_for("alice"));
    downloads = download::DownloadManager::create(api, 3, 4, dir / "downloads.json");
    uploads = upload::UploadManager::create(api, 2, 4, dir / "uploads.json");
    app::AppDeps deps;
    deps.api = api;
    deps.config = Config{};
    deps.config.download_dir = dir / "downloads";
    deps.data_dir = dir.path();
    deps.downloads = downloads;
    deps.uploads = uploads;
    deps.host = &host;
    deps.clock = [this] { return now; };
    app = app::ClientApp::create(std::move(deps));
    app->screen = app::Screen::main();
  }
  ~PagesClient() {
    downloads->pause_all();
    uploads->pause_all();
    app.reset();
  }

  // Runs the frame logic until `done` holds, for at most 30 s.
  bool wait_for(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      app::logic(*app);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  TempDir dir;
  ScopedEnv config_env_;
  fake::FakeService service;
  PagesHost host;
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<download::DownloadManager> downloads;
  std::shared_ptr<upload::UploadManager> uploads;
  app::Instant now = app::SteadyClock::now();
  std::unique_ptr<app::ClientApp> app;
};

}  // namespace mireloft::testing
