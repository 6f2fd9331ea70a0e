/*
 * Builds the application state from what start-up hands over and carries out the operations the
 * pages and the shell share. Every request goes through `start_request`, which pairs the work with
 * a `RequestLink` holding the event channel, the waker and the session in force, then gives it to
 * the spawner; the `request` templates in the header are built on it. Notices are merged by text
 * and capped in number, and clipboard, web and folder actions reach the desktop only through
 * `Host`. The destructor closes the channel, so threads still running drop their events.
 */
#include "app/state/core.h"

#include <algorithm>
#include <system_error>

#include "app/state/jobs.h"
#include "app/state/shown_text.h"
#include "download/manager.h"
#include "i18n/strings.h"
#include "util/text.h"

namespace mireloft::app {

AppCore::AppCore(AppDeps& deps)
    : api(std::move(deps.api)),
      config(std::move(deps.config)),
      events(std::make_shared<EventChannel>()),
      screen(Screen::login()),
      logo(deps.logo),
      downloads(std::move(deps.downloads)),
      uploads(std::move(deps.uploads)),
      host_(deps.host),
      clock_(deps.clock ? std::move(deps.clock) : AppClock([] { return SteadyClock::now(); })),
      spawner_(deps.spawner ? std::move(deps.spawner) : thread_spawner()),
      waker_(deps.waker ? std::move(deps.waker) : Waker([] {})),
      poller_clock_(deps.poller_clock ? std::move(*deps.poller_clock) : real_poller_clock()),
      data_dir_(std::move(deps.data_dir)) {}

AppCore::~AppCore() { events->close(); }

// ---- requests

bool AppCore::start_request(RequestWork work, const StartFailure& failed) {
  // The link is made before the spawn so that the failure branch can post through the same session
  // and waker as the work would have.
  RequestLink link(events, waker_, session());
  try {
    // The link is copied into the thread's closure, so the thread keeps the channel alive through
    // its shared handle even after this object is gone.
    spawner_([work = std::move(work), link] { work(link); });
    return true;
  } catch (const std::system_error& e) {
    // Out of threads (or tasks): this request fails, the program goes on.
    link.post(failed(ApiError::http(0, "failed to spawn thread: " + e.code().message())));
    return false;
  }
}

void AppCore::load_folders() {
  // Pre-increment: the first request is number 1. The job and the failure answer both carry this
  // number, so an older request's answer can be told apart from the latest one.
  const std::uint64_t generation = ++folders_generation;
  request([api = api, generation] { return folder_tree_job(*api, generation); },
          [generation](ApiError e) {
            return event::Folders{err(std::move(e)), generation};
          });
}

void AppCore::refresh_account() {
  request([api = api] { return account_job(*api); });
}

void AppCore::check_update() {
  request([api = api] { return update_check_job(*api, true); },
          [](ApiError e) {
            return event::Version{err(std::move(e)), true};
          });
}

// ---- shared operations

void AppCore::toast(std::string text, ToastKind kind) {
  // Notices carry the service's messages and names: one is never longer than a message.
  if (text.size() > kShownMessageBytes) text = shown_message(text);
  // Removing an equal text first moves a repeated notice to the end with a fresh time, so it is
  // not shown twice.
  std::erase_if(toasts, [&text](const Toast& t) { return t.text == text; });
  toasts.push_back(Toast{std::move(text), now(), kind});
  // Each call adds one notice, so dropping only the oldest is enough to keep the list within
  // `kMaxToasts`.
  if (toasts.size() > kMaxToasts) toasts.erase(toasts.begin());
}

void AppCore::copy_to_clipboard(const std::string& text) {
  // Lines are the newlines plus one when text follows the last newline: "a\nb" gives 1+1=2,
  // "a\nb\n" gives 2, and "" gives 0. Only counts above one are shown in the notice.
  std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  const std::size_t last = text.rfind('\n');
  const std::string_view tail =
      last == std::string::npos ? std::string_view(text) : std::string_view(text).substr(last + 1);
  if (!tail.empty()) ++lines;
  host().set_clipboard(text);
  if (lines > 1)
    toast(std::string(strings->copied) + " (" + std::to_string(lines) + ")", ToastKind::Info);
  else
    toast(std::string(strings->copied), ToastKind::Info);
}

void AppCore::open_web_address(const std::string& url) {
  const std::string lower = ascii_lower(url.substr(0, 8));
  // `rfind(prefix, 0) == 0` is a prefix test, so any other scheme is silently not opened.
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) host().open(url);
}

void AppCore::notice_no_picker() { toast(std::string(strings->no_file_chooser), ToastKind::Error); }

bool AppCore::set_download_dir(const std::filesystem::path& dir) {
  // On refusal `config.download_dir` keeps its old value; the engine's text goes through
  // `engine_refusal_text` so its folder-not-UTF-8 marker is shown as the localized text.
  if (auto usable = download::check_download_folder(dir); !usable) {
    toast(engine_refusal_text(usable.error(), *strings), ToastKind::Error);
    return false;
  }
  config.download_dir = dir;
  return true;
}

}  // namespace mireloft::app
