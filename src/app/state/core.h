#pragma once

// The application state that every screen and page works on: the shared service
// client and transfer managers, the settings, the event channel, the screen and
// page, the signed-in account, the folder tree, the update found, the notices and
// the texts; and the operations on them that the pages and the shell share, above
// all the one road by which every request thread starts. Everything here runs on
// the GUI thread and calls no drawing code: the window, the clock and the thread
// starter are reached through `Host`, `AppClock` and `JobSpawner`, so tests drive
// the state without a window. The state of each page lives beside its page; the
// shell's `ClientApp` puts them all together.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/api_client.h"
#include "app/state/events.h"
#include "app/state/forward.h"
#include "app/state/host.h"
#include "app/state/notices.h"
#include "config/config.h"

namespace mireloft::app {

// The program's own version, compared with the service's newest release.
inline constexpr std::string_view kAppVersion = "1.0.0";

enum class Tab : std::uint8_t { Downloads = 0, Uploads = 1, Files = 2, Remote = 3, Settings = 4 };

// The full-window screen.
struct Screen {
  enum class Kind : std::uint8_t { Connecting, Login, Main };
  Kind kind = Kind::Login;
  // Connecting only: absent while the account request runs, the failure after.
  std::optional<std::string> error;

  static Screen connecting(std::optional<std::string> error = std::nullopt) {
    return Screen{Kind::Connecting, std::move(error)};
  }
  static Screen login() { return Screen{Kind::Login, std::nullopt}; }
  static Screen main() { return Screen{Kind::Main, std::nullopt}; }
  bool operator==(const Screen&) const = default;
};

// Everything the application state needs from the start-up code (or a test).
struct AppDeps {
  std::shared_ptr<ApiClient> api;
  Config config;
  std::filesystem::path data_dir;
  std::shared_ptr<download::DownloadManager> downloads;
  std::shared_ptr<upload::UploadManager> uploads;
  Host* host = nullptr;  // outlives the application state
  AppClock clock;
  JobSpawner spawner;
  Waker waker;
  std::optional<std::uintptr_t> logo;  // the logo texture, when the image decoded
  std::optional<std::string> session;  // a stored sign-in token
  std::uint64_t fx_seed = 7;
  std::optional<PollerClock> poller_clock;  // the real clock when none
};

// What a request thread holds of the application: the session it was started in,
// and the way back to the GUI thread. Safe to use after the application is gone.
class RequestLink {
 public:
  RequestLink(std::shared_ptr<EventChannel> channel, Waker waker, std::uint64_t session)
      : channel_(std::move(channel)), waker_(std::move(waker)), session_(session) {}
  // Sends an event stamped with the request's session and wakes the GUI thread;
  // false once the application is gone (the event is dropped).
  bool post(AppEvent event) const {
    if (!channel_->send(session_, std::move(event))) return false;
    waker_();
    return true;
  }
  // True while the application runs and its session is still the request's own:
  // work that goes on for long stops once this turns false.
  bool current() const { return channel_->current(session_); }
  std::uint64_t session() const { return session_; }

 private:
  std::shared_ptr<EventChannel> channel_;
  Waker waker_;
  std::uint64_t session_;
};

// The work of one request thread: its service calls, and the events it posts.
using RequestWork = std::function<void(const RequestLink& link)>;
// The answer of a request whose thread could not be started, made of that error.
using StartFailure = std::function<AppEvent(ApiError error)>;

// The answers of requests whose thread could not be started, for the events that
// need nothing beyond the error. (A listing, the folder tree and the update check
// give their own: their answers carry more.)
inline event::SignIn not_started(std::type_identity<event::SignIn>, ApiError e) { return {err(std::move(e))}; }
inline event::Account not_started(std::type_identity<event::Account>, ApiError e) { return {err(std::move(e))}; }
inline event::LinksAdded not_started(std::type_identity<event::LinksAdded>, ApiError e) {
  // Only an ended session stops the page's work as an error; anything else is a note.
  return {0, {e.display_text()}, std::nullopt};
}
inline event::ActionDone not_started(std::type_identity<event::ActionDone>, ApiError e) {
  return {std::nullopt, std::move(e), false};
}
inline event::RemoteStarted not_started(std::type_identity<event::RemoteStarted>, ApiError e) {
  return {err(std::move(e))};
}

class AppCore {
 public:
  // Takes the shared handles and the environment out of `deps`; a missing clock,
  // spawner, waker or poller clock is replaced by the real one.
  explicit AppCore(AppDeps& deps);
  // Request threads still running drop their events from here on.
  ~AppCore();
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  // ---- fields
  std::shared_ptr<ApiClient> api;
  Config config;
  std::shared_ptr<EventChannel> events;
  Screen screen;
  std::optional<std::uintptr_t> logo;
  User user;
  std::shared_ptr<download::DownloadManager> downloads;
  std::shared_ptr<upload::UploadManager> uploads;
  std::vector<FolderRef> folders;        // the folder tree, in name order
  std::uint64_t folders_generation = 0;  // the number of the latest folder-tree request
  std::optional<Release> update;
  std::optional<std::string> update_status;
  std::vector<Toast> toasts;
  const Strings* strings = nullptr;
  Instant entered_at;  // when the current page was entered
  Tab tab = Tab::Downloads;

  // ---- the environment
  Host& host() const { return *host_; }
  Instant now() const { return clock_(); }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  const PollerClock& poller_clock() const { return poller_clock_; }

  // ---- requests
  // Starts a request thread running `work`, stamped with the session in force:
  // every request of the application starts here, and nowhere else. When no
  // thread can be started, the answer `failed` makes of that error is posted
  // instead (applied at the next frame like any answer) and false is returned.
  bool start_request(RequestWork work, const StartFailure& failed);
  // A request with one answer: `work` runs on its own thread and returns the event
  // that is posted; `failed` makes the answer when no thread can be started.
  template <typename Work, typename Failed>
  bool request(Work work, Failed failed) {
    return start_request([work = std::move(work)](const RequestLink& link) mutable { link.post(work()); },
                         [failed = std::move(failed)](ApiError e) -> AppEvent { return failed(std::move(e)); });
  }
  template <typename Work>
  bool request(Work work) {
    using Answer = std::invoke_result_t<Work&>;
    return request(std::move(work), [](ApiError e) { return not_started(std::type_identity<Answer>{}, std::move(e)); });
  }

  // ---- sessions
  // The number of the session in force: raised at each sign-in and each sign-out.
  // Answers to requests of an earlier session are dropped unapplied.
  std::uint64_t session() const { return events->session(); }
  // Starts the next session.
  void begin_session() { events->next_session(); }

  // The account's folder tree (only the answer to the latest request replaces
  // `folders`).
  void load_folders();
  // The account of the stored session (the connecting screen's request).
  void refresh_account();
  // The update check the user asked for.
  void check_update();

  // ---- shared operations
  // Raises a notice; one with the same text goes first, and at most four stay.
  void toast(std::string text, ToastKind kind);
  // Puts the text on the clipboard and confirms it with a notice counting its lines.
  void copy_to_clipboard(const std::string& text);
  // Opens a web address that came from the service: only http and https.
  void open_web_address(const std::string& url);
  // Raises the notice that the desktop offers no file or folder chooser.
  void notice_no_picker();
  // A folder picked for new downloads: kept when the task list can store its path,
  // else refused with a notice. True when kept.
  bool set_download_dir(const std::filesystem::path& dir);

 private:
  Host* host_;
  AppClock clock_;
  JobSpawner spawner_;
  Waker waker_;
  PollerClock poller_clock_;
  std::filesystem::path data_dir_;
};

}  // namespace mireloft::app
