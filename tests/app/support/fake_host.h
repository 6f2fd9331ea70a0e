#pragma once

// Test equipment for the application state without a window: a `Host` that
// records what the state asked of the desktop, and a fixture that builds a
// `ClientApp` against the stand-in service with a temporary data folder, real
// transfer managers, a settable clock and a spawner that queues request jobs
// until the test runs them.
//
//   AppFixture f;                       // stand-in, account "alice", temp folder
//   f.start();                          // ClientApp::create; the start-up jobs wait
//   f.run_jobs();                       // run them here, on the test's thread
//   f.frame();                          // one frame of logic
//   f.advance(0.5);                     // the clock moves on
//
// Jobs run inline by default (`run_jobs`), in the order they were spawned; a
// test may also run them on threads (`run_jobs_on_threads`) and wait for their
// events with `wait_for_events` / `frame_until`.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/shell/logic.h"
#include "app/state/jobs.h"
#include "config/config.h"
#include "download/manager.h"
#include "fake_service/harness.h"
#include "support/temp_dir.h"
#include "upload/manager.h"

namespace mireloft::app::fakes {

// A desktop that records every request of the application state.
class FakeHost : public Host {
 public:
  void set_clipboard(const std::string& text) override { clipboard.push_back(text); }
  Rect window_rect() const override { return rect; }
  bool dark() const override { return dark_flag; }
  void set_theme(ThemeChoice choice) override { themes.push_back(choice); }
  void request_repaint_within(double seconds) override { repaints.push_back(seconds); }
  void open(const std::string& target) override { opened.push_back(target); }
  void show_in_folder(const std::filesystem::path& file) override { shown_in_folder.push_back(file); }
  Picked pick_files() override { return next_pick(); }
  Picked pick_folders() override { return next_pick(); }
  Picked pick_folder(const std::filesystem::path& start) override {
    folder_picker_starts.push_back(start);
    return next_pick();
  }
  void paste_into_focused() override { ++pastes; }

  // The answers the pickers give, in order; a cancelled pick once they run out.
  std::deque<Picked> picks;
  Picked next_pick() {
    ++picker_calls;
    if (picks.empty()) return Picked{};
    Picked p = std::move(picks.front());
    picks.pop_front();
    return p;
  }

  // The last repaint request, if any.
  std::optional<double> last_repaint() const {
    if (repaints.empty()) return std::nullopt;
    return repaints.back();
  }

  Rect rect{0.0f, 0.0f, 1280.0f, 800.0f};
  bool dark_flag = true;
  std::vector<std::string> clipboard;
  std::vector<ThemeChoice> themes;
  std::vector<double> repaints;
  std::vector<std::string> opened;
  std::vector<std::filesystem::path> shown_in_folder;
  std::vector<std::filesystem::path> folder_picker_starts;
  int picker_calls = 0;
  int pastes = 0;
};

// A clock the test sets; also serves the remote-upload poller, whose sleeps move
// its own clock on instead of waiting.
class ManualClock {
 public:
  Instant now() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void advance(double seconds) {
    std::lock_guard lock(mutex_);
    now_ += std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
  }
  void set(Instant t) {
    std::lock_guard lock(mutex_);
    now_ = t;
  }
  AppClock app_clock() {
    return [this] { return now(); };
  }

 private:
  mutable std::mutex mutex_;
  // Far from the steady clock's epoch, so that subtracting a few hours stays valid.
  Instant now_ = Instant{} + std::chrono::hours(1000);
};

// A poller clock whose sleeps only move its own time on; it counts the sleeps.
struct FakePollerClock {
  std::shared_ptr<std::atomic<std::int64_t>> ms = std::make_shared<std::atomic<std::int64_t>>(0);
  std::shared_ptr<std::atomic<int>> sleeps = std::make_shared<std::atomic<int>>(0);

  PollerClock clock() const {
    return PollerClock{[ms = ms] { return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(*ms); },
                       [ms = ms, sleeps = sleeps](std::chrono::milliseconds d) {
                         *ms += d.count();
                         *sleeps += 1;
                       }};
  }
};

// Jobs handed to the spawner wait here until the test runs them.
class JobQueue {
 public:
  JobSpawner spawner() {
    return [this](std::function<void()> work) {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(work));
      ++spawned_;
    };
  }
  std::size_t pending() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }
  std::size_t spawned() const {
    std::lock_guard lock(mutex_);
    return spawned_;
  }
  // Takes the waiting jobs (not those they spawn while running).
  std::deque<std::function<void()>> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(jobs_, {});
  }
  // Drops the waiting jobs unrun.
  std::size_t discard() { return take().size(); }

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  std::size_t spawned_ = 0;
};

inline constexpr const char* kUser = "alice";
inline constexpr const char* kPassword = "secret-pw";

// A `ClientApp` against the stand-in service, its environment and its clocks.
class AppFixture {
 public:
  struct Options {
    bool upload_scheduler = false;  // off: upload tasks stay as the test sets them
    bool with_session = false;      // a stored token of the account
    bool start = true;              // build the application in the constructor
  };

  AppFixture() : AppFixture(Options{}) {}
  explicit AppFixture(Options options) : options_(options), config_home_("XDG_CONFIG_HOME", temp.path().string()) {
    service.add_account(kUser, kPassword, false, "123456", fake::Json{{"email", "alice@example.com"}});
    config.download_dir = (temp / "downloads").string();
    config.last_username = kUser;
    config.lang = "en";
    std::filesystem::create_directories(data());
    if (options_.start) start();
  }

  ~AppFixture() {
    // Jobs that were never run hold shared handles only; drop them first.
    jobs.discard();
    app.reset();
  }

  AppFixture(const AppFixture&) = delete;
  AppFixture& operator=(const AppFixture&) = delete;

  // The data folder (under the temporary settings home).
  std::filesystem::path data() const { return temp.path() / "Mireloft"; }

  // Builds the application from `config` (and a stored token when asked). Task
  // lists written into `data()` beforehand are loaded by the managers.
  void start(std::optional<std::string> session = std::nullopt) {
    std::filesystem::create_directories(data());
    api = ApiClient::create(service.base_url());
    downloads =
        download::DownloadManager::create(api, config.max_downloads, config.connections, data() / "downloads.json");
    uploads = upload::UploadManager::create(api, config.max_uploads, config.parallel_parts, data() / "uploads.json",
                                            options_.upload_scheduler);
    AppDeps deps;
    deps.api = api;
    deps.config = config;
    deps.data_dir = data();
    deps.downloads = downloads;
    deps.uploads = uploads;
    deps.host = &host;
    deps.clock = clock.app_clock();
    deps.spawner = jobs.spawner();
    deps.waker = [wakes = wakes] { wakes->fetch_add(1); };
    if (!session && options_.with_session) session = service.token_for(kUser);
    deps.session = std::move(session);
    deps.fx_seed = fx_seed;
    deps.poller_clock = poller.clock();
    app = ClientApp::create(std::move(deps));
  }

  // Runs the waiting jobs here, in spawn order; jobs they spawn wait for the next call.
  std::size_t run_jobs() {
    auto batch = jobs.take();
    for (auto& job : batch) job();
    return batch.size();
  }
  // Runs jobs until none waits (jobs spawned by jobs included).
  std::size_t run_all_jobs() {
    std::size_t n = 0;
    while (jobs.pending() > 0) n += run_jobs();
    return n;
  }
  // Runs the waiting jobs on threads of their own (as the program does) and joins them.
  std::size_t run_jobs_on_threads() {
    auto batch = jobs.take();
    std::vector<std::thread> threads;
    for (auto& job : batch) threads.emplace_back(std::move(job));
    for (auto& t : threads) t.join();
    return threads.size();
  }

  // One frame of logic.
  void frame() { logic(*app); }
  // Runs every waiting job and then one frame.
  void settle() {
    run_all_jobs();
    frame();
  }

  // The clock moves on.
  void advance(double seconds) { clock.advance(seconds); }

  // Waits (polling, with a deadline) until `pred` holds; false at the deadline.
  static bool wait_until(const std::function<bool()>& pred,
                         std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Runs frames (and any jobs they spawn) until `pred` holds of the state; false
  // at the deadline.
  bool frame_until(const std::function<bool(ClientApp&)>& pred,
                   std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    return wait_until(
        [&] {
          run_all_jobs();
          frame();
          return pred(*app);
        },
        deadline);
  }

  // Takes the events waiting in the channel without applying them.
  std::vector<AppEvent> drain_events() {
    std::vector<AppEvent> out;
    while (auto e = app->events->try_receive()) out.push_back(std::move(*e));
    return out;
  }
  // Waits until `n` events have arrived (taking them out of the channel); fewer at the deadline.
  std::vector<AppEvent> wait_for_events(std::size_t n, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    std::vector<AppEvent> out;
    wait_until(
        [&] {
          while (auto e = app->events->try_receive()) out.push_back(std::move(*e));
          return out.size() >= n;
        },
        deadline);
    return out;
  }

  // Signs in through the service's token (as a stored session would) and applies
  // the account: the Main screen.
  void sign_in() {
    const std::string token = service.token_for(kUser);
    api->set_token(token);
    auto me = api->me();
    ASSERT_TRUE(me) << me.error().display_text();
    app->apply_login(*me);
  }

  // Makes the client's token one the service refuses.
  void expire_session() { api->set_token(std::string("expired-token")); }

  mireloft::testing::TempDir temp;
  fake::FakeService service;
  FakeHost host;
  ManualClock clock;
  FakePollerClock poller;
  JobQueue jobs;
  Config config;
  std::uint64_t fx_seed = 12345;
  std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<download::DownloadManager> downloads;
  std::shared_ptr<upload::UploadManager> uploads;
  std::unique_ptr<ClientApp> app;

 private:
  Options options_;
  mireloft::testing::ScopedEnv config_home_;
};

// The event's alternative, or a failed expectation.
template <typename E>
const E* event_as(const AppEvent& e) {
  const E* p = std::get_if<E>(&e);
  EXPECT_NE(p, nullptr) << "event index " << e.index();
  return p;
}

}  // namespace mireloft::app::fakes
