#include "upload/run.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>

#include "upload/saved_list.h"
#include "upload/storage.h"
#include "util/file_names.h"
#include "util/thread.h"

namespace mireloft::upload {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kTwoGiB = 2048 * kMiB;
// No storage takes part numbers above this; a saved session beyond it is damaged.
constexpr std::uint64_t kMaxStoragePartNumber = 10000;
constexpr std::string_view kNoUploadAddress = "The server gave no upload address.";

// What one transfer phase asks of the run: an outcome, or (when `start_over`
// is set and the run still may) a fresh upload in place of a dropped session,
// with `outcome` as the answer when it may not.
struct Phase {
  UploadOutcome outcome;
  bool start_over = false;
};

UploadOutcome stop_outcome(const UploadTask& task) {
  return task.control.load() == kControlRemove ? UploadOutcome::removed() : UploadOutcome::paused();
}

void drop_session(const RunContext& context) {
  {
    std::lock_guard lock(context.task->mutex);
    context.task->inner.session.reset();
  }
  context.dirty->store(true);
}

// The file's modification time when it still has the task's size.
Result<std::int64_t, UploadOutcome> check_file(const UploadTask& task) {
  std::error_code ec;
  const std::uint64_t size = fs::file_size(task.path, ec);
  if (ec) return err(UploadOutcome::failed("Cannot read " + task.path.string() + ": " + ec.message()));
  if (size != task.size) return err(UploadOutcome::failed(std::string(kFileChangedOnDisk)));
  const auto written = fs::last_write_time(task.path, ec);
  if (ec) return err(UploadOutcome::failed("Cannot read " + task.path.string() + ": " + ec.message()));
  const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
  return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

// Before an upload is completed (and after a failed transfer): the file must
// still be the version whose bytes were sent. A changed file drops the session
// so that a fresh upload sends the new contents whole.
std::optional<Phase> recheck_file(const RunContext& context, std::int64_t mtime) {
  auto now = check_file(*context.task);
  if (!now) return Phase{std::move(now.error()), false};
  if (*now == mtime) return std::nullopt;
  drop_session(context);
  return Phase{UploadOutcome::retry(10, std::string(kFileChangedWhileUploading)), true};
}

// Completion of an upload whose bytes are all sent, with the task list written
// first: a program killed while it waits for the answer finds every part.
UploadOutcome finish_upload(const RunContext& context, const Session& session, const std::vector<PartTag>& parts) {
  if (context.persist) context.persist();
  return complete_upload(*context.api, *context.task, session, parts);
}

// A resumed upload whose bytes were all sent before may already have been
// completed by the service (its answer lost, or the program ended while it
// waited). Completing it again gives the file the service made instead of a
// second copy. None when the service will not complete it: the caller goes on
// as if it had not asked.
std::optional<Phase> complete_again(const RunContext& context, const Session& session,
                                    const std::vector<PartTag>& parts) {
  auto id = context.api->upload_complete(session.start, context.task->size, parts);
  if (id) return Phase{UploadOutcome::done(context.api->file_web_link(*id), *id)};
  const ApiError& error = id.error();
  if (error.kind == ApiError::Kind::Network) return Phase{UploadOutcome::retry(15, error.message)};
  if (keeps_session(error)) return Phase{session_call_outcome(error)};
  return std::nullopt;
}

// Notes in the task's session that the storage holds the whole file of a
// simple upload, so that a later run completes it rather than sending it again.
void record_stored_body(const RunContext& context, std::string etag) {
  {
    std::lock_guard lock(context.task->mutex);
    if (context.task->inner.session) context.task->inner.session->parts = {{1, std::move(etag)}};
  }
  context.dirty->store(true);
}

bool session_usable(const Session& session, const UploadTask& task, std::int64_t mtime) {
  if (!session.file_mtime || *session.file_mtime != mtime) return false;
  if (session.start.simple) return true;
  if (!session.start.uploadId || session.start.uploadId->empty() || session.part_size == 0) return false;
  const std::uint64_t count = part_count(task.size, session.part_size);
  return count >= 1 && count <= kMaxStoragePartNumber;
}

Phase simple_upload(const RunContext& context, const Session& session, std::int64_t mtime, bool resumed) {
  UploadTask& task = *context.task;
  if (resumed && session.parts.contains(1)) {
    // The storage took the file before; only its completion is in doubt.
    if (auto again = complete_again(context, session, {})) return *again;
    drop_session(context);
    return {UploadOutcome::retry(30, "Storage refused the upload."), true};
  }
  const std::string address = session.start.putUrl.value_or(std::string());
  if (address.empty()) {
    drop_session(context);
    return {UploadOutcome::failed(std::string(kNoUploadAddress)), true};
  }
  const std::optional<std::string> content_type = std::string(mime_for_name(task.name));
  for (unsigned attempt = 0;; ++attempt) {
    task.sent.store(0);
    auto put = put_range(*context.api, address, context.task, 0, task.size, content_type);
    if (put) {
      if (auto changed = recheck_file(context, mtime)) return *changed;
      record_stored_body(context, std::move(put.value()));
      return {finish_upload(context, session, {})};
    }
    PutError error = std::move(put.error());
    switch (error.kind) {
      case PutError::Kind::Stopped:
        return {stop_outcome(task)};
      case PutError::Kind::Expired:
      case PutError::Kind::Gone:
        drop_session(context);
        return {UploadOutcome::retry(30, "Storage refused the upload."), true};
      case PutError::Kind::Refused:
        // The one address of a simple upload will never take it: a new upload
        // gets a new address, or the task fails.
        drop_session(context);
        return {UploadOutcome::failed(error.message), true};
      case PutError::Kind::FileChanged:
        if (auto changed = recheck_file(context, mtime)) return *changed;
        break;
      case PutError::Kind::Message:
        break;
    }
    if (attempt == 5) return {UploadOutcome::retry(30, error.message)};
    const auto wait = context.waits.backoff * std::min(1 << attempt, 20);
    if (!sleep_unless_stopped(task, wait)) return {stop_outcome(task)};
  }
}

Phase multipart_upload(const RunContext& context, const Session& session, std::int64_t mtime, bool resumed) {
  UploadTask& task = *context.task;
  const std::uint64_t count = part_count(task.size, session.part_size);
  std::map<std::uint32_t, std::string> saved;
  for (const auto& [number, etag] : session.parts)
    if (number >= 1 && number <= count && !etag.empty()) saved.emplace(number, etag);
  const bool all_sent = saved.size() == count;
  const std::vector<PartTag> saved_tags(saved.begin(), saved.end());
  std::map<std::uint32_t, std::string> parts = saved;

  // A resumed upload always asks what the storage holds: parts may have been
  // stored after the last record was written.
  if (resumed) {
    auto listed = context.api->upload_parts(session.start);
    if (!listed) {
      const ApiError& error = listed.error();
      if (error.kind == ApiError::Kind::Network) return {UploadOutcome::retry(20, error.message)};
      // A passing refusal (sign-in, rate limit, server trouble, a completion
      // under way) keeps the parts.
      if (keeps_session(error)) return {session_call_outcome(error)};
      // The service refused or forgot the upload; one whose parts were all
      // sent may be forgotten because it was completed.
      if (all_sent)
        if (auto again = complete_again(context, session, saved_tags)) return *again;
      drop_session(context);
      return {upload_outcome_from_api_error(error), true};
    }
    parts.clear();
    for (const UploadedPart& part : *listed)
      if (keep_valid_parts(part, count, task.size, session.part_size)) parts[part.PartNumber] = part.ETag;
    // Every part was sent, yet the storage lacks some: a completed upload no
    // longer lists its parts.
    if (all_sent && parts.size() < count)
      if (auto again = complete_again(context, session, saved_tags)) return *again;
  }
  task.sent.store(resumed_bytes(parts, task.size, session.part_size));

  PartRun run;
  run.task = context.task;
  run.api = context.api;
  run.start = session.start;
  run.part_size = session.part_size;
  run.dirty = context.dirty;
  run.backoff_unit = context.waits.backoff;
  for (std::uint32_t number : missing_parts(count, parts)) run.queue.push_back(number);
  run.parts = std::move(parts);

  std::uint64_t workers = 1;
  if (context.parallel_parts > 0)
    workers = std::min<std::uint64_t>({context.parallel_parts, 10, std::max<std::uint64_t>(run.queue.size(), 1)});
  {
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::uint64_t i = 0; i < workers; ++i) {
      auto thread = start_thread("upload-" + std::to_string(context.task->uid), [&run] { upload_part_worker(run); });
      if (!thread) break;  // fewer workers than asked for still finish the upload
      threads.push_back(std::move(*thread));
    }
    if (threads.empty()) upload_part_worker(run);
    for (auto& thread : threads) thread.join();
  }

  if (task.control.load() != kControlNone) return {stop_outcome(task)};
  if (run.failure) {
    if (run.upload_gone) {
      drop_session(context);
      return {*run.failure, true};
    }
    if (auto changed = recheck_file(context, mtime)) return *changed;
    return {*run.failure};
  }
  if (run.parts.size() == count) {
    if (auto changed = recheck_file(context, mtime)) return *changed;
    std::vector<PartTag> finished(run.parts.begin(), run.parts.end());
    return {finish_upload(context, session, finished)};
  }
  return {UploadOutcome::retry(10, std::string(kInterrupted))};
}

}  // namespace

void FolderCache::clear() {
  std::lock_guard lock(mutex);
  ids.clear();
  ++generation;
}

std::uint64_t part_size_for(std::uint64_t file_size) {
  std::uint64_t base = file_size / kMaxParts + (file_size % kMaxParts != 0 ? 1 : 0);
  if (base % kMiB != 0) base += kMiB - base % kMiB;
  const std::uint64_t minimum = file_size <= kTwoGiB ? 16 * kMiB : 64 * kMiB;
  return std::max(base, minimum);
}

std::uint64_t part_count(std::uint64_t file_size, std::uint64_t part_size) {
  if (part_size == 0) return 0;
  return file_size / part_size + (file_size % part_size != 0 ? 1 : 0);
}

std::uint64_t part_length(std::uint32_t number, std::uint64_t file_size, std::uint64_t part_size) {
  if (number == 0) return 0;
  const std::uint64_t index = number - 1;
  if (part_size != 0 && index > file_size / part_size) return 0;
  const std::uint64_t offset = index * part_size;
  if (offset >= file_size) return 0;
  return std::min(file_size - offset, part_size);
}

bool keep_valid_parts(const UploadedPart& part, std::uint64_t count, std::uint64_t file_size, std::uint64_t part_size) {
  if (part.PartNumber < 1 || part.PartNumber > count) return false;
  // A part without an ETag is not finished: it is sent again.
  if (part.ETag.empty()) return false;
  return part.Size == 0 || part.Size == part_length(part.PartNumber, file_size, part_size);
}

std::uint64_t resumed_bytes(const std::map<std::uint32_t, std::string>& parts, std::uint64_t file_size,
                            std::uint64_t part_size) {
  std::uint64_t total = 0;
  for (const auto& entry : parts) total += part_length(entry.first, file_size, part_size);
  return total;
}

std::vector<std::uint32_t> missing_parts(std::uint64_t count, const std::map<std::uint32_t, std::string>& parts) {
  std::vector<std::uint32_t> out;
  for (std::uint64_t n = 1; n <= count; ++n) {
    const auto number = static_cast<std::uint32_t>(n);
    if (!parts.contains(number)) out.push_back(number);
  }
  return out;
}

Result<std::optional<std::int64_t>, ApiError> walk_remote_folders(const ApiClient& api, const UploadTask& task,
                                                                  FolderCache& cache) {
  // One walk at a time: two uploads into the same new folder create it once.
  std::lock_guard walk(cache.walk_mutex);
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(cache.mutex);
    generation = cache.generation;
  }
  std::optional<std::int64_t> parent = task.target;
  std::string_view rest = task.remote_dir;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty()) continue;

    {
      std::lock_guard lock(cache.mutex);
      if (auto it = cache.ids.find({parent, name}); it != cache.ids.end()) {
        parent = it->second;
        continue;
      }
    }

    std::optional<std::int64_t> found;
    for (std::uint64_t page = 1;; ++page) {
      auto listing = api.list_files(parent, page, "", false);
      if (!listing) return err(std::move(listing.error()));
      if (listing->files.empty()) break;
      bool ended = false;
      for (const Entry& entry : listing->files) {
        if (entry.kind != "folder") {
          ended = true;  // folders come first: no folder of that name
          break;
        }
        if (entry.name == name) {
          found = entry.numericId;
          ended = true;
          break;
        }
      }
      if (ended) break;
      const std::uint64_t per_page = std::max<std::uint64_t>(listing->perPage, 1);
      const bool more = per_page <= listing->total / page && per_page * page < listing->total;
      if (!more || page > 200) break;
    }

    std::int64_t id = 0;
    if (found) {
      id = *found;
    } else {
      auto created = api.create_folder(name, parent);
      if (!created) return err(std::move(created.error()));
      id = created->numericId;
    }
    if (id <= 0) return err(ApiError::http(500, "Could not create folder " + name));
    {
      std::lock_guard lock(cache.mutex);
      if (cache.generation == generation) cache.ids[{parent, name}] = id;
    }
    parent = id;
  }
  return parent;
}

bool upload_being_completed(const ApiError& error) { return error.kind == ApiError::Kind::Http && error.status == 409; }

bool keeps_session(const ApiError& error) {
  switch (error.kind) {
    case ApiError::Kind::Network:
    case ApiError::Kind::Unauthorized:
    case ApiError::Kind::RateLimited:
      return true;
    case ApiError::Kind::Http:
      return error.status >= 500 || upload_being_completed(error);
    case ApiError::Kind::PasswordRequired:
      return false;
  }
  return false;
}

UploadOutcome session_call_outcome(const ApiError& error) {
  if (upload_being_completed(error)) return UploadOutcome::retry(kBeingCompletedRetrySeconds, error.message);
  return upload_outcome_from_api_error(error);
}

UploadOutcome complete_upload(const ApiClient& api, UploadTask& task, const Session& session,
                              const std::vector<PartTag>& parts) {
  auto id = api.upload_complete(session.start, task.size, parts);
  if (id) return UploadOutcome::done(api.file_web_link(*id), *id);
  const ApiError& error = id.error();
  if (error.kind == ApiError::Kind::Network) return UploadOutcome::retry(15, error.message);
  // A passing refusal keeps the session and the parts the storage holds, and
  // an upload the service is still completing is asked about again; any other
  // refusal would be given again for this upload, so the next run starts anew.
  if (!keeps_session(error)) {
    std::lock_guard lock(task.mutex);
    task.inner.session.reset();
  }
  return session_call_outcome(error);
}

UploadOutcome upload_file(const RunContext& context) {
  UploadTask& task = *context.task;
  if (!task.password_usable) return UploadOutcome::failed(std::string(password_problem_text(task)));

  auto mtime = check_file(task);
  if (!mtime) return std::move(mtime.error());

  std::optional<Session> session = task.session();
  if (session && !session_usable(*session, task, *mtime)) {
    // Damaged, or begun on another version of the file: a fresh upload.
    drop_session(context);
    session.reset();
  }
  // Whether the session was begun by an earlier run, which may have left
  // behind more than it recorded.
  bool resumed = session.has_value();

  bool may_start_over = true;
  for (;;) {
    if (!session) {
      resumed = false;
      auto folder = walk_remote_folders(*context.api, task, *context.folder_cache);
      if (!folder) return upload_outcome_from_api_error(folder.error());
      // A stop asked for during the walk ends the run before an upload is opened.
      if (task.control.load() != kControlNone) return stop_outcome(task);
      auto start = context.api->upload_start(task.name, task.size, *folder, task.is_public ? 1 : 0, task.password);
      if (!start) return upload_outcome_from_api_error(start.error());
      if (!start->simple && (!start->uploadId || start->uploadId->empty()))
        return UploadOutcome::failed("The server did not start the upload.");
      task.sent.store(0);
      session = Session{std::move(start.value()), part_size_for(task.size), {}, *mtime};
      {
        std::lock_guard lock(task.mutex);
        task.inner.session = session;
      }
      context.dirty->store(true);
    }
    Phase phase = session->start.simple ? simple_upload(context, *session, *mtime, resumed)
                                        : multipart_upload(context, *session, *mtime, resumed);
    if (phase.start_over && may_start_over) {
      may_start_over = false;
      session.reset();
      // A file that changed is sent in its new version.
      auto now = check_file(task);
      if (!now) return std::move(now.error());
      *mtime = *now;
      continue;
    }
    return phase.outcome;
  }
}

void upload_thread_main(const RunContext& context) {
  UploadOutcome outcome = upload_file(context);
  // A stop asked for during a service call that then failed passingly is not
  // lost to the timed retry: a paused task stays paused, a removed one lets
  // go of its upload.
  const std::uint8_t stop = context.task->control.load();
  if (stop == kControlRemove && outcome.kind != UploadOutcome::Kind::Done) {
    outcome = UploadOutcome::removed();
  } else if (stop == kControlPause && outcome.kind == UploadOutcome::Kind::Retry) {
    outcome = UploadOutcome::paused();
  }
  const bool done = outcome.kind == UploadOutcome::Kind::Done;
  context.task->apply_outcome(outcome, context.waits);
  context.dirty->store(true);
  if (done) context.completed->fetch_add(1);
  if (context.wake) context.wake->notify();
}

}  // namespace mireloft::upload
