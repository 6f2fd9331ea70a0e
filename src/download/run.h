#pragma once

// One run of a download task on a thread of its own: the link fetch with its
// one-byte probe, then the empty-file, whole-file or chunked road, then the
// outcome applied to the task.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/api_client.h"
#include "download/partial.h"
#include "download/task.h"
#include "platform/file.h"
#include "util/result.h"

namespace mireloft::download {

// What a storage answer says about the version of the file it carries.
struct StorageVersion {
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  bool operator==(const StorageVersion&) const = default;
};

// What a successful link fetch found.
struct LinkProbe {
  std::optional<std::uint64_t> size;  // as the storage reports it
  std::string url;                    // after all redirects
  bool ranges = false;                // the one-byte ranged probe was answered 206
  StorageVersion version;             // as the probe's answer names it
};

// The failure of a body copy or of a chunk read.
struct ChunkError {
  enum class Kind : std::uint8_t { Stopped, LinkExpired, RangeIgnored, WebPage, Changed, Message };
  Kind kind = Kind::Message;
  std::string message;

  static ChunkError stopped() { return {Kind::Stopped, {}}; }
  static ChunkError link_expired() { return {Kind::LinkExpired, {}}; }
  static ChunkError range_ignored() { return {Kind::RangeIgnored, {}}; }
  // The storage answered with a web page: the address is fetched anew, as at the start.
  static ChunkError web_page();
  // The storage names another version of the file than the run began with.
  static ChunkError changed();
  static ChunkError text(std::string message) { return {Kind::Message, std::move(message)}; }
};

// Files a run holds while it works; the run's thread lets go of them once the
// outcome is decided (and deletes them when the task was removed).
struct RunFiles {
  std::optional<ClaimedPartial> claim;
};

// Fixed texts of the engine.
inline constexpr std::string_view kWebPageRefused =
    "The server sent a web page instead of the file (link refused). Retrying\u2026";
inline constexpr std::string_view kRangesStopped = "The storage server stopped accepting ranges.";
inline constexpr std::string_view kLinkKeepsExpiring = "The download link keeps expiring.";
inline constexpr std::string_view kClosedEarly = "Connection closed early";
inline constexpr std::string_view kWrongRange = "Storage sent the wrong range";
inline constexpr std::string_view kTooMuchData = "Storage sent more data than the file holds";
inline constexpr std::string_view kFileChanged = "The file changed on the storage while it was downloading.";

// Time limits of storage requests.
inline constexpr std::chrono::seconds kProbeTimeout{60};
// A body read fails when nothing arrives for this long (a slow but live transfer goes on).
inline constexpr std::chrono::seconds kIdleTimeout{60};

DownloadOutcome download_outcome_from_api_error(ApiError error);

// Gets a fresh storage address (up to 4 attempts) and probes it with "bytes=0-0".
Result<LinkProbe, DownloadOutcome> fetch_link(const ApiClient& api, DownloadTask& task);

// Copies a response body into `file` at `offset` + `counter`, advancing `counter`
// and the task's `done`, block by block straight from the transfer's receive
// buffer. With `wanted`, stops there and fails when the body holds more;
// without, reads to the end of the body. A body that ends before `wanted` is a
// success: the caller compares the counter.
Status<ChunkError> write_body(http::Response& response, platform::File& file, std::uint64_t offset,
                              std::optional<std::uint64_t> wanted, std::uint64_t& counter, DownloadTask& task);

// The ETag and Last-Modified headers of an answer (each when present and readable).
StorageVersion storage_version(const http::Response& response);
// The validator that records a version: "ETag: {}" when the answer has an
// ETag, else "Last-Modified: {}" with its date; none when it names neither.
std::optional<std::string> validator_of(const StorageVersion& version);
// True when an answer is of the version recorded as `recorded`: always when
// nothing is recorded; otherwise the answer must carry a validator of the
// recorded kind with the same value (one without it, or with only the other
// kind, may be another version and counts as a change).
bool same_version(const StorageVersion& version, const std::optional<std::string>& recorded);

// "Disk: {}".
std::string disk_error(std::string_view text);
// "Storage answered {}".
std::string storage_answered(std::uint16_t status);
// True when a response's content type marks a web page.
bool is_web_page(const http::Response& response);
// The storage request for `url` with the engine's headers and abort check.
http::Request storage_request(const std::string& url, DownloadTask& task);

// Moves the run's complete, flushed partial file to its final name
// (`finish_claimed`, with `record` listing what is on disk) and lets go of it.
// `Done` carries the name of the finish record left beside the file; a record
// that cannot be written makes the run wait; a failed rename fails it with the
// system's text, after "Downloaded, but could not rename to {path}: " when
// `name_in_failure`.
DownloadOutcome finish_run(DownloadTask& task, const std::filesystem::path& folder, RunFiles& files, Progress record,
                           bool name_in_failure);

DownloadOutcome download_file(const ApiClient& api, DownloadTask& task, std::size_t connections, RunFiles& files);

// Deletes the finish record that a done task still keeps, once nothing needs it
// any more (see `drop_finish_record`), and forgets it.
void settle_finish_record(DownloadTask& task);

// Where a finished run's finish record goes: kept until a saved task list
// records the task as done (the list's save settles it), or deleted at once
// when no list keeps the task.
enum class FinishRecords : std::uint8_t { KeptForList, Deleted };

// A whole run: performs it, applies its outcome, and deletes the partial files
// of a task that was removed meanwhile.
void download_thread_main(std::shared_ptr<const ApiClient> api, std::shared_ptr<DownloadTask> task,
                          std::size_t connections, FinishRecords records = FinishRecords::Deleted);

}  // namespace mireloft::download
