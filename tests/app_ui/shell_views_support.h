#pragma once

// A client against the stand-in service for the shell's view and logic tests: a
// recording desktop, a hand-driven clock, request jobs run at once on the caller's
// thread, and the settings and data folders in a temporary folder.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/shell/logic.h"
#include "fake_service/harness.h"
#include "support/temp_dir.h"

namespace mireloft::testing {

inline Release release_of(std::string version, std::string url) {
  Release r;
  r.version = std::move(version);
  r.url = std::move(url);
  return r;
}

class RecordingHost final : public app::Host {
 public:
  void set_clipboard(const std::string& text) override { clipboard = text; }
  app::Rect window_rect() const override { return app::Rect{0.0f, 0.0f, 1280.0f, 800.0f}; }
  bool dark() const override { return true; }
  void set_theme(ThemeChoice) override {}
  void request_repaint_within(double) override {}
  void open(const std::string& target) override { opened.push_back(target); }
  void show_in_folder(const std::filesystem::path&) override {}
  app::Picked pick_files() override { return {}; }
  app::Picked pick_folders() override { return {}; }
  app::Picked pick_folder(const std::filesystem::path&) override { return {}; }
  void paste_into_focused() override {}

  std::string clipboard;
  std::vector<std::string> opened;
};

struct WorldOptions {
  bool signed_in_before = false;  // a stored session: the client starts on the connecting screen
  std::uint64_t max_downloads = 3;
  std::vector<fake::Json> faults;  // fault rules in place before the client starts
};

// The stand-in service with the accounts alice (password "pw") and bob (password
// "pw", second factor "123456"), and a client built against it.
class ShellWorld {
 public:
  explicit ShellWorld(WorldOptions options = {})
      : settings_(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (dir_ / "config").string())),
        data_(std::make_unique<ScopedEnv>("XDG_DATA_HOME", (dir_ / "data").string())),
        service(std::make_unique<fake::FakeService>()) {
    service->add_account("alice", "pw");
    service->add_account("bob", "pw", true, "123456");
    for (const fake::Json& rule : options.faults) service->add_fault(rule);
    Config config;
    config.download_dir = dir_ / "downloads";
    config.remember = false;  // no session is written during tests
    config.max_downloads = options.max_downloads;
    auto api = ApiClient::create(service->base_url());
    app::AppDeps deps;
    deps.api = api;
    deps.config = config;
    deps.data_dir = dir_.path();
    deps.downloads =
        download::DownloadManager::create(api, config.max_downloads, config.connections, dir_ / "downloads.json");
    deps.uploads = upload::UploadManager::create(api, config.max_uploads, config.parallel_parts, dir_ / "uploads.json");
    deps.host = &host;
    deps.clock = [this] { return clock_now; };
    deps.spawner = [](std::function<void()> work) { work(); };
    if (options.signed_in_before) deps.session = service->token_for("alice");
    app = app::ClientApp::create(std::move(deps));
    app::logic(*app);  // the start-up update check's answer
  }

  ~ShellWorld() {
    // The service goes first, so that requests still waiting on it end at once.
    service.reset();
    app.reset();
  }
  ShellWorld(const ShellWorld&) = delete;
  ShellWorld& operator=(const ShellWorld&) = delete;

  // The logged API requests whose path ends with `suffix`.
  std::vector<fake::LoggedRequest> api_requests(const std::string& suffix) const {
    std::vector<fake::LoggedRequest> out;
    for (auto& r : service->log_of("api"))
      if (r.path.size() >= suffix.size() && r.path.compare(r.path.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.push_back(std::move(r));
    return out;
  }

  // Signs alice in without the sign-in screen: her token and the main screen.
  void sign_in_directly() {
    app->api->set_token(service->token_for("alice"));
    User user;
    user.username = "alice";
    app->apply_login(user);
  }

  void advance(std::chrono::milliseconds ms) { clock_now += ms; }

  const std::filesystem::path& folder() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::unique_ptr<ScopedEnv> settings_;
  std::unique_ptr<ScopedEnv> data_;

 public:
  RecordingHost host;
  app::Instant clock_now = app::SteadyClock::now();
  std::unique_ptr<fake::FakeService> service;
  std::unique_ptr<app::ClientApp> app;
};

}  // namespace mireloft::testing
