/*
 * Per-frame logic of the client. logic() drains the event queue, applying each answer of the
 * current session, then reads both transfer lists once into app.transfers, reloads listings after
 * uploads complete, samples speeds, announces finished transfers on the main screen and sets the
 * repaint pace. Each apply overload handles one event kind, and those carrying an error pass it to
 * handle_api_error first, which signs out on an unauthorized answer. Completion effects compare
 * this frame's reading with the one kept in app.announced and with the reported uid sets, so each
 * finished task is announced once.
 */
#include "app/shell/logic.h"

#include <algorithm>

#include "app/pages/files/files_page.h"
#include "app/pages/remote/remote_page.h"
#include "app/state/aggregates.h"
#include "app/state/shown_text.h"
#include "app/state/text_order.h"
#include "config/local_state.h"
#include "download/manager.h"
#include "i18n/strings.h"
#include "theme/palette.h"
#include "upload/manager.h"
#include "util/text.h"

namespace mireloft::app {

namespace {

// Interval between speed samples; with kSpeedHistory at 90, the history spans about 45 seconds.
constexpr double kSampleSeconds = 0.5;

// A sign-in answer either fails (its error is shown), asks for a second factor (the challenge is
// stored and any old error cleared), or carries the token, which is set on the API client, saved
// only when remember is on, and followed by apply_login.
void apply(ClientApp& app, event::SignIn& e) {
  LoginForm& form = app.login_form;
  form.busy = false;
  if (!e.result) {
    form.error = shown_error(e.result.error());
    return;
  }
  if (const NeedTwoFactor* need = e.result->need_two_factor()) {
    form.challenge = need->challenge;
    form.error.reset();
    return;
  }
  const SignedIn& in = *e.result->signed_in();
  app.api->set_token(in.token);
  if (app.config.remember) save_session(in.token);
  // The trimmed username is stored so the sign-in form starts with it after a sign-out or the next
  // start.
  app.config.last_username = trim_unicode(form.username);
  save_config(app.config);
  form.password.clear();
  form.code.clear();
  form.challenge.reset();
  app.apply_login(shown_user(in.user));
}

void apply(ClientApp& app, event::Account& e) {
  // The account request belongs to the connecting screen; after its Sign out the
  // answer must neither sign the user back in nor replace the sign-in form.
  if (app.screen.kind != Screen::Kind::Connecting) return;
  if (e.result) {
    app.apply_login(shown_user(std::move(e.result.value())));
    return;
  }
  // An unauthorized answer signs out; any other error keeps the connecting screen and shows its
  // message there.
  if (!app.handle_api_error(e.result.error())) app.screen = Screen::connecting(shown_error(e.result.error()));
}

void apply(ClientApp& app, event::Files& e) {
  FilesView& v = app.files_view;
  // Only the answer matching the current generation counts; apply_login raises it, so a listing
  // asked for by an earlier session is dropped.
  if (e.generation != v.generation) return;
  v.loading = false;
  v.loaded = true;
  if (!e.result) {
    if (!app.handle_api_error(e.result.error())) v.error = shown_error(e.result.error());
    return;
  }
  FileList& list = e.result.value();
  v.total = list.total;
  // A per-page of zero becomes 1, so per_page is always at least 1.
  v.per_page = list.perPage == 0 ? 1 : list.perPage;
  v.crumbs = std::move(list.breadcrumbs);
  for (Crumb& c : v.crumbs) c.name = shown_name(c.name);
  // The rows show cut copies; an entry whose copy was cut is kept as it came for the
  // requests that need its real name.
  v.entries.clear();
  v.service_entries.clear();
  for (Entry& entry : list.files) {
    bool cut = false;
    v.entries.push_back(shown_entry(entry, cut));
    // shown_entry has already made the row's copy, so the original can be moved into
    // service_entries; it is kept only when the copy was cut.
    if (cut) v.service_entries.emplace(entry.numericId, std::move(entry));
  }
  // The selection keeps only the ids still present: selected {3, 7} with rows {7, 9} leaves {7}.
  std::set<std::int64_t> still;
  for (const Entry& entry : v.entries)
    if (v.selected.count(entry.numericId) != 0) still.insert(entry.numericId);
  v.selected = std::move(still);
}

void apply(ClientApp& app, event::Folders& e) {
  // Only the latest request's answer counts: a slow older one must not replace it.
  if (e.generation != app.folders_generation) return;
  if (!e.result) {
    // An error matters here only if it ends the session; otherwise the current folder list stays.
    app.handle_api_error(e.result.error());
    return;
  }
  std::vector<FolderRef> folders = std::move(e.result.value());
  for (FolderRef& f : folders) f.name = shown_name(f.name);
  // The stable sort keeps the service's order among names that compare equal case-insensitively.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const FolderRef& a, const FolderRef& b) { return name_order_ci(a.name, b.name); });
  app.folders = std::move(folders);
}

void apply(ClientApp& app, event::LinksAdded& e) {
  app.downloads_view.busy = false;
  // An error that ended the session shows nothing more; any other error falls through, and only
  // the added count and the notes are shown.
  if (e.error && app.handle_api_error(*e.error)) return;
  std::vector<std::string> notes;
  // The added-count note comes first, and only when at least one link was added.
  if (e.added > 0) notes.push_back(fill_placeholders(app.strings->dl_added, {{"n", std::to_string(e.added)}}));
  for (const std::string& n : e.notes) notes.push_back(shown_message(n));
  app.downloads_view.notes = std::move(notes);
}

void apply(ClientApp& app, event::ActionDone& e) {
  if (!e.error) {
    if (e.message) app.toast(*e.message, ToastKind::Info);
  } else if (!app.handle_api_error(*e.error)) {
    app.toast(shown_error(*e.error), ToastKind::Error);
  }
  // A refresh reloads both the listing and the folder tree, whether the action succeeded or
  // failed.
  if (e.refresh) {
    load_files(app, app.files_view);
    app.load_folders();
  }
}

void apply(ClientApp& app, event::RemoteStarted& e) {
  RemoteView& v = app.remote_view;
  v.busy = false;
  if (!e.result) {
    if (!app.handle_api_error(e.result.error())) v.error = shown_error(e.result.error());
    return;
  }
  std::vector<std::string> followed_ids;
  for (RemoteJob& job : e.result.value()) {
    // A job the service accepted without an id can never be followed: show it as failed
    // instead of running for ever.
    const bool followed = job.ok && job.jobId.has_value();
    if (followed) followed_ids.push_back(*job.jobId);
    // Each row is inserted at the front, so jobs A then B in one answer show as B above A.
    v.jobs.insert(v.jobs.begin(),
                  RemoteJobRow{.url = shown_name(job.url),
                               .name = shown_name(job.name ? *job.name : job.url),
                               .state = followed ? "running" : "error",
                               .job_id = job.jobId,
                               .error = job.error ? std::optional(shown_message(*job.error)) : std::nullopt,
                               .link = std::nullopt,
                               .copied = 0,
                               .total = 0,
                               .key = next_row_key(v)});
  }
  // The typed URLs are cleared only on success; after an error they are kept.
  v.urls.clear();
  // Only jobs with an id are handed to the poller.
  follow_remote_jobs(app, app.remote_watch, std::move(followed_ids));
}

void apply(ClientApp& app, event::RemotePolled& e) {
  for (RemoteJobRow& row : app.remote_view.jobs) {
    // Rows without an id or for another job are skipped; the first match is updated and the loop
    // stops.
    if (!row.job_id || *row.job_id != e.job_id) continue;
    row.state = cut_with_ellipsis(e.progress.state, kShownLabelBytes);
    row.copied = e.progress.copied;
    row.total = e.progress.total;
    if (e.progress.name) row.name = shown_name(*e.progress.name);
    row.error = e.progress.error ? std::optional(shown_message(*e.progress.error)) : std::nullopt;
    if (e.progress.id) row.link = app.api->file_web_link(*e.progress.id);
    break;
  }
  // A job reaching done reloads the listing only when one was loaded and no load is in flight,
  // even if no row matched.
  if (e.progress.state == "done" && app.files_view.loaded && !app.files_view.loading) load_files(app, app.files_view);
}

void apply(ClientApp& app, event::RemoteEnded& e) {
  for (const std::string& id : e.job_ids)
    for (RemoteJobRow& row : app.remote_view.jobs)
      if (row.job_id == id) {
        end_remote_row(row, shown_message(e.reason));
        break;
      }
}

void apply(ClientApp& app, event::Version& e) {
  if (!e.result) {
    // A failed automatic check stays silent; only a manual check shows its error.
    if (e.manual) app.update_status = shown_error(e.result.error());
    return;
  }
  // Only a newer version sets app.update; a manual check that finds none reports that the client
  // is up to date.
  if (is_newer_version(e.result->version, kAppVersion)) {
    app.update = shown_release(std::move(e.result.value()));
  } else if (e.manual) {
    app.update_status = std::string(app.strings->set_up_to_date);
  }
}

// Collects the names of tasks done in this reading and not yet reported. A task that was already
// done at the same index of the same list is skipped without its uid being looked up; otherwise
// the reported set decides, because insert returns false for a uid it already holds.
template <typename Task>
std::vector<std::string> finished_names(const TransferSnapshot<Task>& snapshot,
                                        std::unordered_set<std::uint64_t>& reported,
                                        const TransferSnapshot<Task>* seen) {
  using State = typename TransferSnapshot<Task>::State;
  // The same list object holds the same tasks at the same places.
  const bool same_list = seen != nullptr && seen->tasks == snapshot.tasks && seen->size() == snapshot.size();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    if (snapshot.states[i] != State::Done) continue;
    if (same_list && seen->states[i] == State::Done) continue;
    const Task& t = snapshot.task(i);
    if (reported.insert(t.uid).second) names.push_back(t.name);
  }
  return names;
}

// Toasts, a burst placed 52 by 44 in from the window's bottom-right corner, and confetti over the
// window to the right of x0 + 236.
void completion_effects(ClientApp& app) {
  const Palette& palette = palette_of(app.host().dark());
  const Rect win = app.host().window_rect();
  const float bx = win.x1 - 52.0f;
  const float by = win.y1 - 44.0f;
  const ImRect confetti_area(ImVec2(win.x0 + 236.0f, win.y0), ImVec2(win.x1, win.y1));

  const auto dl_names =
      finished_download_names(app.transfers.downloads, app.reported_downloads, &app.announced.downloads);
  if (!dl_names.empty()) {
    app.download_batch += dl_names.size();
    // Per-name toasts stop once the batch count reaches 4: with 2 already counted, two downloads
    // finishing together bring it to 4, and neither gets a toast, only the burst.
    if (app.download_batch < 4)
      for (const std::string& name : dl_names)
        app.toast(fill_placeholders(app.strings->dl_done_toast, {{"name", name}}), ToastKind::Info);
    app.fx.burst(bx, by, palette.success);
  }
  const TransferCounts& dc = app.transfers.downloads.counts;
  // A batch closes when nothing runs or waits; only a batch of 2 or more gets the summary toast
  // and confetti, and the count then restarts at 0.
  if (dc.running + dc.queued == 0 && app.download_batch != 0) {
    if (app.download_batch >= 2) {
      app.toast(fill_placeholders(app.strings->all_done_toast, {{"n", std::to_string(app.download_batch)}}),
                ToastKind::Info);
      app.fx.confetti(confetti_area);
    }
    app.download_batch = 0;
  }

  // Uploads are compared with the previous reading before announced is overwritten, so this
  // assignment must stay after both comparisons.
  const auto up_names = finished_upload_names(app.transfers.uploads, app.reported_uploads, &app.announced.uploads);
  app.announced = app.transfers;
  if (!up_names.empty()) {
    app.upload_batch += up_names.size();
    if (app.upload_batch < 4)
      for (const std::string& name : up_names)
        app.toast(fill_placeholders(app.strings->up_done_toast, {{"name", name}}), ToastKind::Info);
    app.fx.burst(bx, by, palette.accent);
  }
  const TransferCounts& uc = app.transfers.uploads.counts;
  if (uc.running + uc.queued == 0 && app.upload_batch != 0) {
    // An upload batch closes with confetti only, without a summary toast.
    if (app.upload_batch >= 2) app.fx.confetti(confetti_area);
    app.upload_batch = 0;
  }
}

}  // namespace

std::vector<std::string> finished_download_names(const DownloadSnapshot& downloads,
                                                 std::unordered_set<std::uint64_t>& reported,
                                                 const DownloadSnapshot* seen) {
  return finished_names(downloads, reported, seen);
}

std::vector<std::string> finished_upload_names(const UploadSnapshot& uploads,
                                               std::unordered_set<std::uint64_t>& reported,
                                               const UploadSnapshot* seen) {
  return finished_names(uploads, reported, seen);
}

void apply_event(ClientApp& app, SessionEvent event) {
  // An answer to a request of an earlier session (before a sign-out or a sign-in)
  // changes nothing: not the new account's screens, and not its session (a late
  // refusal must not end it). The update check belongs to no account.
  const bool any_session = std::holds_alternative<event::Version>(event.event);
  if (event.session != app.session() && !any_session) return;
  // std::visit picks the apply overload for the event's type.
  std::visit([&app](auto& e) { apply(app, e); }, event.event);
}

// This overload counts from the managers directly rather than from the frame's reading.
double idle_redraw_seconds(const ClientApp& app) {
  return idle_redraw_seconds(app, download_counts(*app.downloads), upload_counts(*app.uploads));
}

// Repaints every 0.25 s while any transfer runs or waits, a remote row is running, or a toast is
// shown; otherwise every 1 s.
double idle_redraw_seconds(const ClientApp& app, const TransferCounts& dc, const TransferCounts& uc) {
  const bool transfers = dc.running + dc.queued + uc.running + uc.queued > 0;
  const bool remote = std::any_of(app.remote_view.jobs.begin(), app.remote_view.jobs.end(),
                                  [](const RemoteJobRow& r) { return r.state == "running"; });
  return transfers || remote || !app.toasts.empty() ? 0.25 : 1.0;
}

// Events are applied before app.transfers is read, so a sign-in or sign-out takes effect first;
// the completion effects and the repaint pace both use that reading.
void logic(ClientApp& app) {
  // 1. Request results, in arrival order.
  while (auto e = app.events->try_receive()) apply_event(app, std::move(*e));

  // Both task lists, read once for the whole frame.
  app.transfers = Transfers{read_downloads(*app.downloads), read_uploads(*app.uploads)};

  // 2. Completed uploads reload the folder tree (and the listing when one is shown).
  const std::uint64_t completed = app.uploads->completed();
  // A change of the manager's completed count triggers one reload, however many uploads completed
  // since the last frame.
  if (completed != app.seen_upload_count) {
    app.seen_upload_count = completed;
    if (app.files_view.loaded && !app.files_view.loading) load_files(app, app.files_view);
    app.load_folders();
  }

  // 3. Speed sample.
  const Instant now = app.now();
  // A sample is taken at most once per frame once half a second has passed; the newest goes to the
  // back and the oldest is dropped beyond 90.
  if (seconds_since(app.last_sample_at, now) >= kSampleSeconds) {
    app.last_sample_at = now;
    app.speed_history.emplace_back(app.transfers.downloads.speed, app.transfers.uploads.speed);
    while (app.speed_history.size() > kSpeedHistory) app.speed_history.pop_front();
  }

  // 4. Finished transfers are announced on the main screen.
  if (app.screen.kind == Screen::Kind::Main) completion_effects(app);

  // 5. The pace of the next frame.
  app.host().request_repaint_within(
      idle_redraw_seconds(app, app.transfers.downloads.counts, app.transfers.uploads.counts));
}

}  // namespace mireloft::app
