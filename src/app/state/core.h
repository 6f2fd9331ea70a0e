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

// Sends an event from a request thread to the frame logic and wakes the GUI thread;
// false once the application is gone (the event is dropped).
using EventPost = std::function<bool(AppEvent)>;
// The work of one request thread: its service calls, and the events it posts.
using RequestWork = std::function<void(const EventPost& post)>;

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
  std::vector<FolderRef> folders;  // the folder tree, in name order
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
  // Starts a request thread running `work`: every request of the application
  // starts here, and nowhere else.
  void start_request(RequestWork work);
  // A request with one answer: `work` runs on its own thread and returns the event
  // that is posted.
  template <typename Work>
  void request(Work work) {
    start_request([work = std::move(work)](const EventPost& post) mutable { post(work()); });
  }
  // The account's folder tree (its `Folders` answer replaces `folders`).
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
