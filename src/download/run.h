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

// What a successful link fetch found.
struct LinkProbe {
  std::optional<std::uint64_t> size;     // as the storage reports it
  std::string url;                       // after all redirects
  bool ranges = false;                   // the one-byte ranged probe was answered 206
  std::optional<std::string> validator;  // the version the storage named (`storage_validator`)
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

// The block in which a body copy gathers data before each write; one per part
// worker or whole-file copy, made on first use.
inline constexpr std::size_t kBodyBuffer = 262144;
using BodyBuffer = std::unique_ptr<std::byte[]>;
BodyBuffer make_body_buffer();

// Copies a response body into `file` at `offset` + `counter`, advancing `counter`
// and the task's `done`. With `wanted`, stops there and fails when the body
// holds more; without, reads to the end of the body. A body that ends before
// `wanted` is a success: the caller compares the counter.
Status<ChunkError> write_body(http::Response& response, platform::File& file, std::uint64_t offset,
                              std::optional<std::uint64_t> wanted, std::uint64_t& counter, DownloadTask& task,
                              BodyBuffer& scratch);

// Moves a complete partial file to the first free name for `name` in `folder`;
// never replaces a file. A failure gives the name last tried and the error.
using PlaceError = std::pair<std::filesystem::path, platform::IoError>;
Result<std::filesystem::path, PlaceError> place_final(const std::filesystem::path& partial,
                                                      const std::filesystem::path& folder, std::string_view name);

// What identifies the version of the file that a storage answer carries: its
// ETag ("ETag: {}"), else its Last-Modified date ("Last-Modified: {}"); none
// when it names neither.
std::optional<std::string> storage_validator(const http::Response& response);
// False when the answer names a version of the same kind as `expected` and it
// differs; an answer that names none is not tested.
bool same_version(const http::Response& response, const std::optional<std::string>& expected);
// True when two validators are of one kind (both ETags or both dates) and differ.
bool other_version(const std::optional<std::string>& a, const std::optional<std::string>& b);

// "Disk: {}".
std::string disk_error(std::string_view text);
// "Storage answered {}".
std::string storage_answered(std::uint16_t status);
// True when a response's content type marks a web page.
bool is_web_page(const http::Response& response);
// The storage request for `url` with the engine's headers and abort check.
http::Request storage_request(const std::string& url, DownloadTask& task);

DownloadOutcome download_file(const ApiClient& api, DownloadTask& task, std::size_t connections, RunFiles& files);

// A whole run: performs it, applies its outcome, and deletes the partial files
// of a task that was removed meanwhile.
void download_thread_main(std::shared_ptr<const ApiClient> api, std::shared_ptr<DownloadTask> task,
                          std::size_t connections);

}  // namespace mireloft::download
