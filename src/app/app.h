#pragma once

// The application state: the shared service client and transfer managers, the
// settings, the signed-in account, the screen and page, every page's state, the
// notices, the speed history and the bookkeeping of finished transfers; and the
// operations that change it. Everything here runs on the GUI thread and calls no
// drawing code: the window, the clock, the thread starter and the desktop are
// reached through `Host`, `AppClock` and `JobSpawner`, so tests drive the state
// without a window.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "api/api_client.h"
#include "app/state/events.h"
#include "app/state/jobs.h"
#include "config/config.h"
#include "download/manager.h"
#include "fx/fx.h"
#include "i18n/strings.h"
#include "theme/kit.h"
#include "upload/manager.h"

namespace mireloft::app {

using SteadyClock = std::chrono::steady_clock;
using Instant = SteadyClock::time_point;

// The program's own version, compared with the service's newest release.
inline constexpr std::string_view kAppVersion = "1.0.0";

// The monotonic clock of the GUI thread (injected by tests).
using AppClock = std::function<Instant()>;

// Starts a request thread running `work`, detached. A thread that cannot be
// started stops the program (there is no way to report the request's outcome).
using JobSpawner = std::function<void(std::function<void()> work)>;
// The real spawner: one detached operating-system thread per job.
JobSpawner thread_spawner();

// Asks the GUI thread for a frame from any thread (wakes the event wait).
using Waker = std::function<void()>;

// A rectangle in points.
struct Rect {
  float x0 = 0.0f;
  float y0 = 0.0f;
  float x1 = 0.0f;
  float y1 = 0.0f;
};

// What a modal picker gave: the chosen paths (none when cancelled), or that no
// picker could be shown on this desktop.
struct Picked {
  std::vector<std::filesystem::path> paths;
  bool no_picker = false;
};

// What the application state needs of the window and the desktop. The window
// runner gives the real one; tests give a fake. GUI thread only.
class Host {
 public:
  virtual ~Host() = default;
  // Puts text on the system clipboard.
  virtual void set_clipboard(const std::string& text) = 0;
  // The window's inner rectangle in points.
  virtual Rect window_rect() const = 0;
  // The dark flag of the visuals in force.
  virtual bool dark() const = 0;
  // The theme the window follows from the next frame.
  virtual void set_theme(ThemeChoice choice) = 0;
  // The next frame within `seconds` (0: at once).
  virtual void request_repaint_within(double seconds) = 0;
  // Opens a web address, a file or a folder with the desktop's default handler;
  // failures are ignored.
  virtual void open(const std::string& target) = 0;
  // Shows a file selected in the file manager; failures are ignored.
  virtual void show_in_folder(const std::filesystem::path& file) = 0;
  // Modal pickers: several files, several folders, one folder starting in `start`.
  virtual Picked pick_files() = 0;
  virtual Picked pick_folders() = 0;
  virtual Picked pick_folder(const std::filesystem::path& start) = 0;
  // Pastes the clipboard's text into the focused text field on a following frame.
  virtual void paste_into_focused() = 0;
};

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

struct LoginForm {
  std::string username;
  std::string password;
  std::string code;
  std::optional<std::string> challenge;
  std::optional<std::string> error;
  bool busy = false;
  bool password_shown = false;
};

struct DownloadsView {
  std::string links;
  std::vector<std::string> notes;
  // A row's password field in the password-needed state, by task uid, and its eye toggle.
  std::map<std::uint64_t, std::string> password_inputs;
  std::map<std::uint64_t, bool> password_shown;
  bool busy = false;
  std::uint8_t filter = 0;  // 0 all, 1 in progress, 2 completed, 3 failed
};

struct UploadsView {
  std::optional<std::int64_t> target;  // none: the account's root
  std::string target_label;
  std::string password;
  std::vector<std::string> notes;
  bool password_shown = false;
  std::uint8_t filter = 0;
};

// The name dialog of My files.
namespace dialog {
struct NewFolder {
  std::string name;
  bool operator==(const NewFolder&) const = default;
};
struct Rename {
  Entry entry;
  std::string name;
  bool operator==(const Rename&) const = default;
};
struct Delete {
  std::vector<std::int64_t> ids;
  bool permanent = false;
  bool operator==(const Delete&) const = default;
};
}  // namespace dialog
using FilesDialog = std::variant<dialog::NewFolder, dialog::Rename, dialog::Delete>;

struct FilesView {
  std::optional<std::int64_t> folder;
  std::optional<FilesDialog> dialog;
  std::vector<Crumb> crumbs;
  std::vector<Entry> entries;
  std::string search;
  std::optional<std::string> error;
  std::uint64_t total = 0;
  std::uint64_t page = 1;
  std::uint64_t per_page = 100;
  std::set<std::int64_t> selected;
  std::uint64_t generation = 0;
  bool trash = false;
  bool loading = false;
  bool loaded = false;
};

struct RemoteJobRow {
  std::string url;
  std::string name;
  std::string state;
  std::optional<std::string> job_id;
  std::optional<std::string> error;
  std::optional<std::string> link;
  std::uint64_t copied = 0;
  std::uint64_t total = 0;
  // Names the row's widgets (its progress bar) for its whole life, also when the
  // service gave no job id.
  std::uint64_t key = 0;
};

struct RemoteView {
  std::string urls;
  std::vector<RemoteJobRow> jobs;  // newest first
  std::optional<std::string> error;
  bool busy = false;
};

enum class ToastKind : std::uint8_t { Info = 0, Error = 1 };

struct Toast {
  std::string text;
  Instant shown_at;
  ToastKind kind = ToastKind::Info;
};

inline constexpr std::size_t kMaxToasts = 4;
inline constexpr double kToastLifeSeconds = 3.8;
inline constexpr std::size_t kSpeedHistory = 90;

// Everything `ClientApp::create` needs from the start-up code (or a test).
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

class ClientApp {
 public:
  // Builds the state from what start-up made; with a stored token the account
  // request starts and the screen is Connecting, else Login; a silent update check
  // always starts.
  static std::unique_ptr<ClientApp> create(AppDeps deps);
  ~ClientApp();
  ClientApp(const ClientApp&) = delete;
  ClientApp& operator=(const ClientApp&) = delete;

  // ---- fields
  std::shared_ptr<ApiClient> api;
  Config config;
  std::shared_ptr<EventChannel> events;
  Screen screen;
  std::optional<std::uintptr_t> logo;
  User user;
  LoginForm login_form;
  std::shared_ptr<download::DownloadManager> downloads;
  std::shared_ptr<upload::UploadManager> uploads;
  DownloadsView downloads_view;
  UploadsView uploads_view;
  std::vector<FolderRef> folders;
  FilesView files_view;
  RemoteView remote_view;
  std::optional<Release> update;
  std::optional<std::string> update_status;
  std::vector<Toast> toasts;
  std::deque<std::pair<double, double>> speed_history;
  Fx fx;
  std::unordered_set<std::uint64_t> reported_downloads;
  std::unordered_set<std::uint64_t> reported_uploads;
  const Strings* strings = nullptr;
  Instant last_sample_at;
  Instant entered_at;
  std::uint64_t download_batch = 0;
  std::uint64_t upload_batch = 0;
  std::uint64_t seen_upload_count = 0;
  Tab tab = Tab::Downloads;

  // Where the environment is reached.
  Host& host() const { return *host_; }
  Instant now() const { return clock_(); }
  std::filesystem::path data_dir() const { return data_dir_; }

  // ---- operations
  void load_files();
  void open_folder(std::optional<std::int64_t> folder);
  void load_folders();
  // `override_destination`: none keeps the Uploads page's destination; a value
  // holds the new destination (none inside it: the root).
  void enqueue_uploads(const std::vector<std::filesystem::path>& paths,
                       std::optional<std::optional<std::int64_t>> override_destination);
  void set_upload_destination(std::optional<std::int64_t> destination);
  void download_selected(const std::vector<Entry>& entries);
  void copy_to_clipboard(const std::string& text);
  // True when the error ended the session (an unauthorized answer).
  bool handle_api_error(const ApiError& error);
  void sign_out(std::optional<std::string> message);
  void apply_login(User account);
  void toast(std::string text, ToastKind kind);
  void check_update();
  void refresh_account();
  void start_remote_upload(std::vector<std::string> addresses, std::optional<std::int64_t> folder);
  // The sign-in and second-factor requests of the sign-in forms.
  void start_login(std::string username, std::string password);
  void start_two_factor(std::string challenge, std::string code);
  // The request that reads the Downloads page's links.
  void start_add_links(std::vector<std::string> links);
  // File actions of My files.
  void start_restore(std::vector<std::int64_t> ids);
  void start_rename(Entry entry, std::string name);
  void start_delete(std::vector<std::int64_t> ids, bool permanent);
  void start_new_folder(std::string name, std::optional<std::int64_t> parent);
  void start_cancel_remote(std::string job_id);
  // Follows an accepted remote-upload job until it ends.
  void start_remote_poller(std::string job_id);
  // Raises the notice that the desktop offers no file or folder chooser.
  void notice_no_picker();
  // A folder picked for new downloads: kept when the task list can store its path,
  // else refused with a notice. True when kept.
  bool set_download_dir(const std::filesystem::path& dir);
  // Opens a web address that came from the service: only http and https.
  void open_web_address(const std::string& url);

  // Starts a request: `work` runs on a thread of its own and gives the event sent.
  void spawn(std::function<std::optional<AppEvent>()> work);
  // A number no remote-job row had before in this run.
  std::uint64_t next_row_key() { return ++row_keys_; }

 private:
  explicit ClientApp(AppDeps& deps);

  Host* host_;
  AppClock clock_;
  JobSpawner spawner_;
  Waker waker_;
  PollerClock poller_clock_;
  std::filesystem::path data_dir_;
  std::uint64_t row_keys_ = 0;
};

// The order of folder names: full Unicode lower case, then bytes.
bool name_order_ci(std::string_view a, std::string_view b);

// Notices.
// Drops every notice 3.8 s old or older, keeping the order of the rest.
void prune_toasts(std::vector<Toast>& toasts, Instant now);
// Age of a notice in seconds (0 when the clock reads earlier than its start).
float toast_age(const Toast& toast, Instant now);
// Opacity of a notice of this age: fades in over 0.18 s and out over the last 0.35 s.
float toast_alpha(float age);
// Horizontal anchor offset of the stack when the newest notice has this age.
float toast_slide_offset(float newest_age);

// The web link of an item of the service.
std::string file_link(const ApiClient& api, std::string_view id);
std::string folder_link(const ApiClient& api, std::string_view id);

// Seconds between two instants as a 32-bit float (0 when `later` is earlier).
float seconds_since(Instant earlier, Instant later);

}  // namespace mireloft::app
