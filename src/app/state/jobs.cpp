/*
 * Bodies of request threads: each job calls the service client or the download manager and packs
 * the outcome into the event the GUI thread applies. Service actions are folded into `ActionDone`
 * with a flag telling whether the listing reloads; link additions gather file counts and notes and
 * stop at an ended session. Remote uploads are followed by `poll_remote_jobs`: `RemoteWatch`
 * passes newly started job ids to the running loop under a mutex, and the result of `add` tells
 * the caller whether a loop must be started. The loop runs until it follows no job or its sink
 * stops accepting events.
 */
#include "app/state/jobs.h"

#include <iterator>
#include <utility>

#include "download/manager.h"
#include "i18n/strings.h"
#include "util/text.h"

namespace mireloft::app {

event::Account account_job(const ApiClient& api) { return event::Account{api.me()}; }

event::Version update_check_job(const ApiClient& api, bool manual) {
  return event::Version{api.latest_release(), manual};
}

event::Files file_list_job(const ApiClient& api, std::optional<std::int64_t> folder, const std::string& search,
                           std::uint64_t generation, std::uint64_t page, bool trash) {
  // The trash is one list for the whole account: no folder is sent there.
  return event::Files{api.list_files(trash ? std::nullopt : folder, page, search, trash), generation};
}

event::Folders folder_tree_job(const ApiClient& api, std::uint64_t generation) {
  return event::Folders{api.list_folders(), generation};
}

event::SignIn login_job(const ApiClient& api, const std::string& username, const std::string& password) {
  return event::SignIn{api.login(username, password)};
}

event::SignIn two_factor_job(const ApiClient& api, const std::string& challenge, const std::string& code) {
  return event::SignIn{api.login_2fa(challenge, code)};
}

namespace {

// A link's failure as a service error: the service's own, or a refusal of the
// engine shown with its text.
ApiError as_api_error(download::LinkError e) {
  // A failure carrying a service error keeps it as is, so its kind, such as an ended session,
  // survives.
  if (e.api) return std::move(*e.api);
  // An engine refusal has no service error: it is wrapped as status 0 carrying the engine's text.
  return ApiError::http(0, std::move(e.text));
}

}  // namespace

std::string engine_refusal_text(std::string_view engine_text, const Strings& texts) {
  // Only the engine's marker text for a folder path that is not UTF-8 is replaced; any other
  // engine text is returned as it is.
  return std::string(engine_text == download::kFolderNotText ? texts.dl_folder_not_utf8 : engine_text);
}

event::LinksAdded add_links_job(download::DownloadManager& downloads, const std::vector<std::string>& links,
                                const std::filesystem::path& dest, const Strings& texts) {
  event::LinksAdded out;
  // Links are tried in order; each success adds its file count, and a truncated one also adds a
  // note.
  for (const std::string& link : links) {
    auto added = downloads.add_link(link, dest);
    if (added) {
      out.added += added->files;
      if (added->truncated) out.notes.emplace_back(texts.dl_truncated);
      continue;
    }
    // An ended session stops the loop, so the links after it are never tried; the error is
    // reported instead of a note.
    if (added.error().unauthorized()) {
      out.error = std::move(*added.error().api);
      break;
    }
    const std::string shown = engine_refusal_text(added.error().text, texts);
    // Any other failure becomes one note naming the link and the shown error, and the loop goes on
    // to the next link.
    out.notes.push_back(fill_placeholders(texts.dl_link_error, {{"link", link}, {"error", shown}}));
  }
  return out;
}

event::ActionDone download_folders_job(download::DownloadManager& downloads, const std::vector<std::string>& ids,
                                       const std::filesystem::path& dest, const Strings& texts) {
  event::ActionDone out;
  // The queued message is set up front and kept even when some ids fail; `refresh` stays false.
  out.message = std::string(texts.files_queued);
  for (const std::string& id : ids) {
    auto added = downloads.add_link(id, dest);
    if (!added) {
      download::LinkError e = std::move(added.error());
      if (!e.api) e.text = engine_refusal_text(e.text, texts);
      // Each failure overwrites `out.error`, so only the last failing id is reported, while the
      // ids after it are still added.
      out.error = as_api_error(std::move(e));
    }
  }
  return out;
}

namespace {

// A success leaves both `message` and `error` empty; only `refresh` tells the page what to do.
event::ActionDone action_outcome(Status<ApiError> status, bool refresh) {
  event::ActionDone out;
  if (!status) out.error = std::move(status.error());
  out.refresh = refresh;
  return out;
}

template <typename T>
Status<ApiError> as_status(Result<T, ApiError> r) {
  if (r) return Ok{};
  return err(std::move(r.error()));
}

}  // namespace

event::ActionDone restore_job(const ApiClient& api, const std::vector<std::int64_t>& ids) {
  return action_outcome(api.restore_files(ids), true);
}

event::ActionDone rename_job(const ApiClient& api, const Entry& entry, const std::string& name) {
  // The item keeps its visibility: the service reads 1 as public and 0 as private.
  const std::uint8_t visibility = entry.is_private() ? 0 : 1;
  return action_outcome(as_status(api.update_file(entry, name, visibility, std::nullopt)), true);
}

event::ActionDone delete_job(const ApiClient& api, const std::vector<std::int64_t>& ids, bool permanent) {
  return action_outcome(api.delete_files(ids, permanent), true);
}

event::ActionDone new_folder_job(const ApiClient& api, const std::string& name, std::optional<std::int64_t> parent) {
  // The name is trimmed before it is sent, so the folder is not created with leading or trailing
  // blanks.
  return action_outcome(as_status(api.create_folder(trim_unicode(name), parent)), true);
}

event::ActionDone cancel_remote_job(const ApiClient& api, const std::string& job_id) {
  // Cancelling a remote job does not change the file listing, so no reload is asked for.
  return action_outcome(api.remote_cancel(job_id), false);
}

event::RemoteStarted remote_upload_job(const ApiClient& api, const std::vector<std::string>& addresses,
                                       std::optional<std::int64_t> folder) {
  auto jobs = api.remote_upload(addresses, folder);
  // One job per address at most: a broken answer must not make thousands of rows.
  if (jobs && jobs->size() > addresses.size()) jobs->resize(addresses.size());
  return event::RemoteStarted{std::move(jobs)};
}

bool remote_state_is_final(std::string_view state) {
  // Any other state, including one the code does not know, keeps the job followed.
  return state == "done" || state == "error" || state == "unknown" || state == "cancelled";
}

bool RemoteWatch::add(std::vector<std::string> job_ids) {
  std::lock_guard lock(mutex_);
  for (std::string& id : job_ids) added_.push_back(std::move(id));
  // Only the call that turns `polling_` from false to true returns true, so at most one poller
  // runs; ids added while it runs are picked up by its next `take`.
  return !std::exchange(polling_, true);
}

std::vector<std::string> RemoteWatch::take(bool idle) {
  std::lock_guard lock(mutex_);
  // The flag is cleared under the same lock as the emptiness check, so an `add` that comes after
  // this returns true and starts a new poller, and no id is left waiting with nothing polling.
  if (idle && added_.empty()) polling_ = false;
  return std::exchange(added_, {});
}

std::vector<std::string> RemoteWatch::abandon() {
  std::lock_guard lock(mutex_);
  // The flag is cleared unconditionally and the waiting ids are handed back, so the caller can
  // report them as no longer followed.
  polling_ = false;
  return std::exchange(added_, {});
}

namespace {

// One job the poller follows.
struct Followed {
  std::string id;
  // When the job was first taken; the lifetime check counts from here.
  std::chrono::steady_clock::time_point start;
  int failures = 0;  // in a row
};

}  // namespace

void poll_remote_jobs(const ApiClient& api, RemoteWatch& watch, const PollerClock& clock, const RemotePollSink& sink) {
  std::vector<Followed> jobs;
  for (;;) {
    // Each round begins by checking that the application is open and the session unchanged.
    if (!sink.current()) return;
    const auto now = clock.now();
    for (auto it = jobs.begin(); it != jobs.end();) {
      // Jobs still within `kPollLifetime` are kept; older ones are reported as ended and dropped.
      if (now - it->start < kPollLifetime) {
        ++it;
        continue;
      }
      if (!sink.ended(event::RemoteEnded{{it->id}, "No end reported within 24 hours."})) return;
      it = jobs.erase(it);
    }
    // The watch is asked to go idle only when nothing is followed; new ids start their lifetime at
    // this round's time.
    for (std::string& id : watch.take(jobs.empty())) jobs.push_back(Followed{std::move(id), now});
    // Reaching here with no jobs means `take` has already cleared the polling flag, so returning
    // leaves the watch ready for a new poller.
    if (jobs.empty()) return;

    // The wait comes before the first query, so a job just added is first polled one interval
    // later.
    clock.sleep(kPollInterval);
    for (auto it = jobs.begin(); it != jobs.end();) {
      // Rechecked before each call, so a sign-out during a long round stops the poller midway.
      if (!sink.current()) return;
      auto progress = api.remote_progress(it->id);
      if (!progress) {
        // A failed query is tolerated while the run of failures stays within `kPollMaxFailures`;
        // the next one after that ends the job with the error's text.
        if (++it->failures <= kPollMaxFailures) {
          ++it;
          continue;
        }
        if (!sink.ended(event::RemoteEnded{{it->id}, progress.error().display_text()})) return;
        it = jobs.erase(it);
        continue;
      }
      it->failures = 0;
      // The state is read before the progress is moved into the event.
      const bool final_state = remote_state_is_final(progress->state);
      if (!sink.polled(event::RemotePolled{it->id, std::move(progress.value())})) return;
      // A job in a final state is reported once more with its progress and then dropped; others
      // stay for the next round.
      it = final_state ? jobs.erase(it) : std::next(it);
    }
  }
}

}  // namespace mireloft::app
