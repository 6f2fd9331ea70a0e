#pragma once

// Test equipment for the application: hand-driven clocks, and a fixture that builds
// a `ClientApp` against the stand-in service with a temporary settings home and data
// folder, the real transfer managers, the recording host of fake_host.h, and request
// threads run the way a test needs them.
//
//   AppFixture f;                       // stand-in, accounts alice and bob, temp folder
//   f.run_jobs();                       // the start-up jobs, run here on the test's thread
//   f.frame();                          // one frame of logic
//   f.advance(0.5);                     // the clock moves on
//
//   AppFixture c(signed_in_on_threads());  // signed in, requests on threads of their own
//   c.frame_until([](ClientApp& a) { return !a.downloads_view.busy; });
//
// By default request jobs wait in a queue until the test runs them (`run_jobs`, in
// spawn order, or `run_jobs_on_threads`); `Jobs::Threads` starts each on a thread of
// its own as the program does, `Jobs::Inline` runs each at once on the caller's thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/shell/client_app.h"
#include "app/shell/logic.h"
#include "app/state/jobs.h"
#include "app/support/fake_host.h"
#include "config/config.h"
#include "download/manager.h"
#include "fake_service/harness.h"
#include "i18n/strings.h"
#include "support/temp_dir.h"
#include "theme/kit.h"
#include "upload/manager.h"

namespace mireloft::app::fakes {

// A clock the test sets.
class ManualClock {
 public:
  Instant now() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void advance(double seconds) {
    std::lock_guard lock(mutex_);
    now_ += std::chrono::round<SteadyClock::duration>(std::chrono::duration<double>(seconds));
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

// Jobs handed to the spawner wait here until the test runs them. While refusing,
// the spawner throws as `std::thread` does when no thread can be started.
class JobQueue {
 public:
  JobSpawner spawner() {
    return [this](std::function<void()> work) {
      std::lock_guard lock(mutex_);
      if (refusing_) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      jobs_.push_back(std::move(work));
      ++spawned_;
    };
  }
  void refuse(bool on) {
    std::lock_guard lock(mutex_);
    refusing_ = on;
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
  bool refusing_ = false;
};

// The accounts of the stand-in: alice, and bob, who signs in with a second factor.
inline constexpr const char* kUser = "alice";
inline constexpr const char* kPassword = "pw";
inline constexpr const char* kTwoFactorUser = "bob";
inline constexpr const char* kCode = "123456";

// How the fixture runs request jobs.
enum class Jobs : std::uint8_t {
  Queued,   // they wait until the test runs them
  Threads,  // each on a thread of its own, as the program runs them
  Inline,   // each at once, on the thread that starts it
};

// A `ClientApp` against the stand-in service, its environment and its clocks.
class AppFixture {
 public:
  struct Options {
    Jobs jobs = Jobs::Queued;
    bool upload_scheduler = false;  // off: upload tasks stay as the test sets them
    bool with_session = false;      // a stored token of alice: the client starts connecting
    bool signed_in = false;         // alice signed in once the client is built
    bool start = true;              // build the client in the constructor
  };

  AppFixture() : AppFixture(Options{}) {}
  explicit AppFixture(Options options)
      : options_(options),
        config_home_("XDG_CONFIG_HOME", temp.path().string()),
        data_home_("XDG_DATA_HOME", (temp / "data-home").string()) {
    service.add_account(kUser, kPassword, false, kCode, fake::Json{{"email", "alice@example.com"}});
    service.add_account(kTwoFactorUser, kPassword, true, kCode);
    config.download_dir = (temp / "downloads").string();
    config.last_username = kUser;
    config.lang = "en";
    config.remember = false;  // no session is written unless a test asks for it
    std::filesystem::create_directories(data());
    if (options_.start) start();
  }

  ~AppFixture() {
    // The stand-in goes first: requests still waiting on it end at once, and running
    // transfers stop.
    service_.reset();
    if (app) {
      app->downloads->pause_all();
      app->uploads->pause_all();
    }
    // Jobs that were never run hold shared handles only; drop them first.
    jobs.discard();
    app.reset();
  }

  AppFixture(const AppFixture&) = delete;
  AppFixture& operator=(const AppFixture&) = delete;

  // The data folder (under the temporary settings home).
  std::filesystem::path data() const { return temp.path() / "Mireloft"; }

  // Builds the client from `config` (and a stored token when asked). Task lists
  // written into `data()` beforehand are loaded by the managers.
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
    switch (options_.jobs) {
      case Jobs::Queued:
        deps.spawner = jobs.spawner();
        break;
      case Jobs::Threads:
        deps.spawner = thread_spawner();
        break;
      case Jobs::Inline:
        deps.spawner = [](std::function<void()> work) { work(); };
        break;
    }
    deps.waker = [wakes = wakes] { wakes->fetch_add(1); };
    if (!session && options_.with_session) session = service.token_for(kUser);
    deps.session = std::move(session);
    deps.fx_seed = fx_seed;
    deps.poller_clock = poller.clock();
    app = ClientApp::create(std::move(deps));
    // Inline requests have answered already: their answers are applied at once.
    if (options_.jobs == Jobs::Inline) frame();
    if (options_.signed_in) sign_in();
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

  // Runs frames (and any jobs waiting in the queue) until `pred` holds of the
  // client; false at the deadline.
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
  // The same for a condition that needs no client.
  bool frame_until(const std::function<bool()>& pred, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    return frame_until([&pred](ClientApp&) { return pred(); }, deadline);
  }

  // Sends an event as an answer of the session in force.
  void send(AppEvent event) { app->events->send(app->session(), std::move(event)); }

  // Takes the events waiting in the channel without applying them.
  std::vector<AppEvent> drain_events() {
    std::vector<AppEvent> out;
    while (auto e = app->events->try_receive()) out.push_back(std::move(e->event));
    return out;
  }
  // Waits until `n` events have arrived (taking them out of the channel); fewer at the deadline.
  std::vector<AppEvent> wait_for_events(std::size_t n, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    std::vector<AppEvent> out;
    wait_until(
        [&] {
          while (auto e = app->events->try_receive()) out.push_back(std::move(e->event));
          return out.size() >= n;
        },
        deadline);
    return out;
  }

  // Signs an account in through the service's token (as a stored session would)
  // and applies it: the Main screen. Alice unless told.
  void sign_in(const std::string& username = kUser) {
    const std::string token = service.token_for(username);
    api->set_token(token);
    auto me = api->me();
    ASSERT_TRUE(me) << me.error().display_text();
    app->apply_login(*me);
  }

  // Makes the client's token one the service refuses.
  void expire_session() { api->set_token(std::string("expired-token")); }

  // The logged API requests whose path ends with `suffix`.
  std::vector<fake::LoggedRequest> api_requests(const std::string& suffix) const {
    std::vector<fake::LoggedRequest> out;
    for (auto& r : service.log_of("api"))
      if (r.path.ends_with(suffix)) out.push_back(std::move(r));
    return out;
  }

  mireloft::testing::TempDir temp;

 private:
  std::unique_ptr<fake::FakeService> service_ = std::make_unique<fake::FakeService>();

 public:
  fake::FakeService& service = *service_;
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
  mireloft::testing::ScopedEnv data_home_;
};

// Alice signed in, with request threads of their own and the upload scheduler
// running: the pages against the stand-in as the program runs them.
inline AppFixture::Options signed_in_on_threads() {
  return AppFixture::Options{.jobs = Jobs::Threads, .upload_scheduler = true, .signed_in = true};
}
// Request jobs that run at once on the caller's thread: the views driven frame by
// frame, each answer there by the next frame.
inline AppFixture::Options inline_jobs() { return AppFixture::Options{.jobs = Jobs::Inline}; }

// The event's alternative, or a failed expectation.
template <typename E>
const E* event_as(const AppEvent& e) {
  const E* p = std::get_if<E>(&e);
  EXPECT_NE(p, nullptr) << "event index " << e.index();
  return p;
}

// A file of the service as the download manager takes it.
inline RemoteFile remote_file(std::string id, std::string name, std::uint64_t size) {
  RemoteFile f;
  f.id = std::move(id);
  f.name = std::move(name);
  f.size = size;
  return f;
}

inline Release release_of(std::string version, std::string url) {
  Release r;
  r.version = std::move(version);
  r.url = std::move(url);
  return r;
}

}  // namespace mireloft::app::fakes
