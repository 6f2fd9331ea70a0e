/*
 * Implements the application state's operations and the helpers for notices and name order. Every
 * request goes through spawn, which runs a job function on a detached thread, posts any event it
 * returns to the shared channel and wakes the GUI thread; the remote poller posts through the same
 * channel but may post many events. create fills in a default clock, spawner and waker, then
 * applies the settings and starts the account request when a stored token exists, plus a silent
 * update check. Listing requests carry the files view's generation number, which only ever rises.
 */
#include "app/app.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "app/state/jobs.h"
#include "config/local_state.h"
#include "util/text.h"

namespace mireloft::app {

namespace {

// Converts the UTF-8 text to an ICU string, lowers it with the root locale's language-neutral
// rules, and converts the result back to UTF-8.
std::string lower_unicode(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

// The work is moved into the new thread, which is then detached, so nothing joins it and
// destroying the std::thread object cannot end the program.
JobSpawner thread_spawner() {
  return [](std::function<void()> work) {
    try {
      std::thread(std::move(work)).detach();
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
      std::abort();
    }
  };
}

// On the steady clock an equal or later `earlier` gives 0 rather than a negative age; for example,
// instants 1500 ms apart give 1.5f.
float seconds_since(Instant earlier, Instant later) {
  if (later <= earlier) return 0.0f;
  return std::chrono::duration<float>(later - earlier).count();
}

// Both names are lowered and then compared byte by byte as unsigned values, so "alpha" sorts
// before "Zeta" ("alpha" < "zeta"), and names that differ only in case compare equal in both
// directions.
bool name_order_ci(std::string_view a, std::string_view b) {
  const std::string la = lower_unicode(a);
  const std::string lb = lower_unicode(b);
  return std::lexicographical_compare(la.begin(), la.end(), lb.begin(), lb.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// Both links come straight from the client's own builders.
std::string file_link(const ApiClient& api, std::string_view id) { return api.file_web_link(id); }
std::string folder_link(const ApiClient& api, std::string_view id) { return api.folder_web_link(id); }

// ---- notices

float toast_age(const Toast& toast, Instant now) { return seconds_since(toast.shown_at, now); }

void prune_toasts(std::vector<Toast>& toasts, Instant now) {
  // Compared on the clock's own ticks: an age of 3.799999999 s still shows, which a
  // 32-bit float of the age would round up to 3.8.
  const auto life = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(kToastLifeSeconds));
  // A notice whose start is at or after `now` is kept; the others go once their age reaches the
  // life converted to clock ticks.
  std::erase_if(toasts, [now, life](const Toast& t) { return now > t.shown_at && now - t.shown_at >= life; });
}

float toast_alpha(float age) {
  const float in = std::min(age / 0.18f, 1.0f);
  const float out = std::clamp((3.8f - age) / 0.35f, 0.0f, 1.0f);
  return in * out;
}

float toast_slide_offset(float newest_age) {
  const float t = std::clamp(newest_age / 0.32f, 0.0f, 1.0f);
  const float k = 1.0f - t;
  return -22.0f + 48.0f * k * k * k;
}

// ---- construction

ClientApp::ClientApp(AppDeps& deps)
    : api(std::move(deps.api)),
      config(std::move(deps.config)),
      events(std::make_shared<EventChannel>()),
      screen(Screen::login()),
      logo(deps.logo),
      downloads(std::move(deps.downloads)),
      uploads(std::move(deps.uploads)),
      fx(),
      host_(deps.host),
      clock_(std::move(deps.clock)),
      spawner_(std::move(deps.spawner)),
      waker_(std::move(deps.waker)),
      poller_clock_(deps.poller_clock ? std::move(*deps.poller_clock) : real_poller_clock()),
      data_dir_(std::move(deps.data_dir)) {}

std::unique_ptr<ClientApp> ClientApp::create(AppDeps deps) {
  if (!deps.clock) deps.clock = [] { return SteadyClock::now(); };
  if (!deps.spawner) deps.spawner = thread_spawner();
  if (!deps.waker) deps.waker = [] {};
  // Plain new is used because the constructor is private; the constructor moves the shared parts
  // out of `deps`, so only the plain fields of `deps` are read after this line.
  std::unique_ptr<ClientApp> app(new ClientApp(deps));
  ClientApp& a = *app;
  // The text table must be set before anything below reads `strings`, such as the root label of
  // the upload destination.
  a.strings = &strings_for(resolve_language(a.config.lang));
  const Instant start = a.now();
  a.login_form.username = a.config.last_username;
  a.uploads_view.target_label = std::string(a.strings->up_root);
  // The speed history starts full, with kSpeedHistory (90) zero pairs.
  a.speed_history.assign(kSpeedHistory, {0.0, 0.0});
  a.last_sample_at = start;
  a.entered_at = start;
  // The clock is copied by value, so the effect clock measures seconds since `start` without
  // referring to the application object.
  const AppClock clock = a.clock_;
  // The generator's seed always has its lowest bit set, so it is never zero.
  a.fx = Fx([clock, start] { return seconds_since(start, clock()); }, deps.fx_seed | 1u);
  a.host().set_theme(theme_choice_from_setting(a.config.theme));
  // Transfers already finished at start-up are recorded as reported up front, by uid.
  for (const auto& t : a.downloads->snapshot())
    if (t->state() == download::TaskState::Done) a.reported_downloads.insert(t->uid);
  for (const auto& t : a.uploads->snapshot())
    if (t->state() == upload::TaskState::Done) a.reported_uploads.insert(t->uid);
  // A stored token is installed before the account request starts, and the Connecting screen shows
  // until its answer arrives.
  if (deps.session) {
    a.api->set_token(*deps.session);
    a.screen = Screen::connecting();
    a.refresh_account();
  }
  a.spawn([api = a.api]() -> std::optional<AppEvent> { return update_check_job(*api, false); });
  return app;
}

ClientApp::~ClientApp() {
  // Request threads still running drop their events from here on.
  events->close();
}

// The thread holds its own share of the channel and a copy of the waker, so it can still finish
// after the application is gone; the waker runs only when the channel accepted the event.
void ClientApp::spawn(std::function<std::optional<AppEvent>()> work) {
  spawner_([work = std::move(work), channel = events, waker = waker_] {
    std::optional<AppEvent> e = work();
    if (e && channel->send(std::move(*e))) waker();
  });
}

// ---- operations

void ClientApp::load_files() {
  // The generation is raised before the job is built, so the job captures the new number together
  // with the folder, search, page and trash flag as they are now.
  files_view.generation += 1;
  files_view.loading = true;
  files_view.error.reset();
  spawn([api = api, folder = files_view.folder, search = files_view.search, generation = files_view.generation,
         page = files_view.page, trash = files_view.trash]() -> std::optional<AppEvent> {
    return file_list_job(*api, folder, search, generation, page, trash);
  });
}

void ClientApp::open_folder(std::optional<std::int64_t> folder) {
  files_view.folder = folder;
  files_view.page = 1;
  files_view.search.clear();
  files_view.selected.clear();
  files_view.entries.clear();
  // Breadcrumbs are kept when entering a subfolder and are cleared only at the root.
  if (!folder) files_view.crumbs.clear();
  load_files();
}

void ClientApp::load_folders() {
  spawn([api = api]() -> std::optional<AppEvent> { return folder_tree_job(*api); });
}

void ClientApp::enqueue_uploads(const std::vector<std::filesystem::path>& paths,
                                std::optional<std::optional<std::int64_t>> override_destination) {
  // An outer value replaces the page's destination first, and that value may itself be empty,
  // meaning the root.
  if (override_destination) set_upload_destination(*override_destination);
  upload::UploadDestination dest;
  dest.target = uploads_view.target;
  dest.target_label = uploads_view.target_label;
  dest.password = trim_unicode(uploads_view.password);
  dest.is_public = config.upload_public;
  // The settings are saved on every enqueue, whatever the add result.
  save_config(config);
  const upload::AddResult result = uploads->add(paths, dest);
  // The notes are rebuilt on every call; skipped names are listed up to five, so seven skipped
  // give "a, b, c, d, e (+2)".
  uploads_view.notes.clear();
  if (result.added > 0)
    uploads_view.notes.push_back(fill_placeholders(strings->up_added, {{"n", std::to_string(result.added)}}));
  if (!result.skipped.empty()) {
    std::string list;
    const std::size_t shown = std::min<std::size_t>(result.skipped.size(), 5);
    for (std::size_t i = 0; i < shown; ++i) {
      if (i > 0) list += ", ";
      list += result.skipped[i];
    }
    if (result.skipped.size() > 5) list += " (+" + std::to_string(result.skipped.size() - 5) + ")";
    uploads_view.notes.push_back(fill_placeholders(strings->up_skipped, {{"list", list}}));
  }
  tab = Tab::Uploads;
}

// The label is resolved in this order: the root label; "root/name" from the folder list;
// "root/…/name" from the breadcrumbs; and otherwise "root #id", so an unknown 42 gives "… #42".
void ClientApp::set_upload_destination(std::optional<std::int64_t> destination) {
  uploads_view.target = destination;
  const std::string root(strings->up_root);
  if (!destination) {
    uploads_view.target_label = root;
    return;
  }
  for (const FolderRef& f : folders) {
    if (f.id == *destination) {
      uploads_view.target_label = root + "/" + f.name;
      return;
    }
  }
  for (const Crumb& c : files_view.crumbs) {
    if (c.id == *destination) {
      uploads_view.target_label = root + "/\u2026/" + c.name;
      return;
    }
  }
  uploads_view.target_label = root + " #" + std::to_string(*destination);
}

// Files go straight to the download manager; folders are collected by id for a background job,
// which is spawned even when no folder was selected.
void ClientApp::download_selected(const std::vector<Entry>& entries) {
  const std::filesystem::path dest = config.download_dir;
  std::vector<RemoteFile> files;
  std::vector<std::string> folder_ids;
  for (const Entry& e : entries) {
    if (e.is_folder()) {
      folder_ids.push_back(e.id);
      continue;
    }
    RemoteFile f;
    f.id = e.id;
    f.name = e.display_name();
    f.size = e.size;
    files.push_back(std::move(f));
  }
  if (!files.empty()) {
    // A folder the task list cannot keep is refused with its reason.
    if (auto added = downloads->add_files(files, "", dest); !added) toast(added.error(), ToastKind::Error);
  }
  spawn([downloads = downloads, ids = std::move(folder_ids), dest, texts = strings]() -> std::optional<AppEvent> {
    return download_folders_job(*downloads, ids, dest, *texts);
  });
}

void ClientApp::copy_to_clipboard(const std::string& text) {
  // The line count is the number of newlines plus one when text follows the last one: "a\nb"
  // counts 2 and shows "(2)", while "a\n" and "" show the plain notice.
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

bool ClientApp::handle_api_error(const ApiError& error) {
  // Only an unauthorized answer is handled here; every other error returns false and is left to
  // the caller.
  if (error.kind != ApiError::Kind::Unauthorized) return false;
  // Already signed out (a late answer to a request of the ended session): the
  // sign-in form the user may be typing in stays as it is.
  if (screen.kind == Screen::Kind::Login) return true;
  sign_out(std::string(strings->session_ended));
  return true;
}

void ClientApp::sign_out(std::optional<std::string> message) {
  // The stored session is deleted and the token cleared first, then both transfer queues are
  // paused and the upload folder cache is emptied, before the form is reset to the last username
  // with no password, code or challenge.
  delete_session();
  api->set_token(std::nullopt);
  downloads->pause_all();
  uploads->pause_all();
  uploads->clear_folder_cache();
  user = User{};
  login_form.username = config.last_username;
  login_form.password.clear();
  login_form.code.clear();
  login_form.challenge.reset();
  login_form.error = std::move(message);
  login_form.busy = false;
  login_form.password_shown = false;
  // The next account must not inherit this one's upload folder.
  set_upload_destination(std::nullopt);
  screen = Screen::login();
}

void ClientApp::apply_login(User account) {
  // The files view is rebuilt from defaults except for its generation, and the folder tree is
  // requested for the new account.
  entered_at = now();
  user = std::move(account);
  screen = Screen::main();
  // Listings of an earlier session must never count: the generation keeps rising.
  const std::uint64_t generation = files_view.generation;
  files_view = FilesView{};
  files_view.generation = generation;
  load_folders();
}

void ClientApp::toast(std::string text, ToastKind kind) {
  // A notice with the same text is replaced, so it moves to the end with a fresh time; past
  // kMaxToasts (4) the oldest is dropped, so a fifth distinct notice removes the first.
  std::erase_if(toasts, [&text](const Toast& t) { return t.text == text; });
  toasts.push_back(Toast{std::move(text), now(), kind});
  if (toasts.size() > kMaxToasts) toasts.erase(toasts.begin());
}

void ClientApp::check_update() {
  spawn([api = api]() -> std::optional<AppEvent> { return update_check_job(*api, true); });
}

void ClientApp::refresh_account() {
  spawn([api = api]() -> std::optional<AppEvent> { return account_job(*api); });
}

void ClientApp::start_remote_upload(std::vector<std::string> addresses, std::optional<std::int64_t> folder) {
  spawn([api = api, addresses = std::move(addresses), folder]() -> std::optional<AppEvent> {
    return remote_upload_job(*api, addresses, folder);
  });
}

void ClientApp::start_login(std::string username, std::string password) {
  spawn([api = api, username = std::move(username), password = std::move(password)]() -> std::optional<AppEvent> {
    return login_job(*api, username, password);
  });
}

void ClientApp::start_two_factor(std::string challenge, std::string code) {
  spawn([api = api, challenge = std::move(challenge), code = std::move(code)]() -> std::optional<AppEvent> {
    return two_factor_job(*api, challenge, code);
  });
}

void ClientApp::start_add_links(std::vector<std::string> links) {
  spawn([downloads = downloads, links = std::move(links), dest = config.download_dir,
         texts = strings]() -> std::optional<AppEvent> { return add_links_job(*downloads, links, dest, *texts); });
}

void ClientApp::start_restore(std::vector<std::int64_t> ids) {
  spawn([api = api, ids = std::move(ids)]() -> std::optional<AppEvent> { return restore_job(*api, ids); });
}

void ClientApp::start_rename(Entry entry, std::string name) {
  spawn([api = api, entry = std::move(entry), name = std::move(name)]() -> std::optional<AppEvent> {
    return rename_job(*api, entry, name);
  });
}

void ClientApp::start_delete(std::vector<std::int64_t> ids, bool permanent) {
  spawn([api = api, ids = std::move(ids), permanent]() -> std::optional<AppEvent> {
    return delete_job(*api, ids, permanent);
  });
}

void ClientApp::start_new_folder(std::string name, std::optional<std::int64_t> parent) {
  spawn([api = api, name = std::move(name), parent]() -> std::optional<AppEvent> {
    return new_folder_job(*api, name, parent);
  });
}

void ClientApp::start_cancel_remote(std::string job_id) {
  spawn(
      [api = api, job_id = std::move(job_id)]() -> std::optional<AppEvent> { return cancel_remote_job(*api, job_id); });
}

void ClientApp::start_remote_poller(std::string job_id) {
  // This calls the spawner directly because one poller posts many events; the callback returns
  // false once the channel refuses an event, and wakes the GUI thread only after an accepted one.
  spawner_([api = api, job_id = std::move(job_id), clock = poller_clock_, channel = events, waker = waker_] {
    poll_remote_progress(*api, job_id, clock, [&](event::RemotePolled polled) {
      if (!channel->send(std::move(polled))) return false;
      waker();
      return true;
    });
  });
}

void ClientApp::notice_no_picker() {
  toast("No file chooser is available on this desktop: install the desktop portal or zenity.", ToastKind::Error);
}

bool ClientApp::set_download_dir(const std::filesystem::path& dir) {
  // A refused folder leaves the setting unchanged; an accepted one is changed in memory only,
  // because nothing is saved here.
  if (auto usable = download::check_download_folder(dir); !usable) {
    toast(usable.error(), ToastKind::Error);
    return false;
  }
  config.download_dir = dir;
  return true;
}

void ClientApp::open_web_address(const std::string& url) {
  const std::string lower = ascii_lower(url.substr(0, 8));
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) host().open(url);
}

}  // namespace mireloft::app
