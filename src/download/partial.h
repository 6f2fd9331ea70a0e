#pragma once

// The partial file of an unfinished download and its progress file.
//
// A download writes into "<name>.mlpart" in the task's folder and records the
// chunks that are on disk in "<name>.mlpart.json" (the `Progress` record). The
// progress file also marks whose partial file it is: a run only reuses, cuts
// or deletes a partial file whose progress file names its own file id, and it
// holds an exclusive lock on the partial file while it works on it. When
// another task already owns "<name>.mlpart" (two files of the same name in one
// folder), the run takes "<name>.1.mlpart", "<name>.2.mlpart" and so on.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "util/result.h"

namespace mireloft::download {

inline constexpr std::uint64_t kChunkSize = 8388608;
// Partial names tried for one file before a run gives up.
inline constexpr unsigned kPartialCandidates = 32;

// The progress file's record.
struct Progress {
  std::string file_id;
  std::uint64_t size = 0;
  std::uint64_t chunk = kChunkSize;
  std::vector<std::uint32_t> done;  // finished chunks, ascending
  // The storage's name for the version of the file the chunks came from
  // (`storage_validator`); written only when known.
  std::optional<std::string> validator;

  bool operator==(const Progress&) const = default;
};

// Compact JSON with the keys file_id, size, chunk, done (and validator when known) in this order.
std::string progress_to_json(const Progress& progress);
// A progress file's bytes; none when they do not hold the record.
std::optional<Progress> read_progress(std::string_view bytes);

// The partial file and the progress file of a name in a folder (the first candidate).
std::pair<std::filesystem::path, std::filesystem::path> partial_paths(const std::filesystem::path& folder,
                                                                      std::string_view name);
// The `index`-th candidate: 0 is "<name>.mlpart", n is "<name>.<n>.mlpart" (the
// name cut where needed so that the progress file's name still fits).
std::pair<std::filesystem::path, std::filesystem::path> partial_paths_at(const std::filesystem::path& folder,
                                                                         std::string_view name, unsigned index);

// Writes a progress file through a temporary sibling, flushed, then renamed over
// it; with `sync_folder` the folder entry is flushed too.
Status<platform::IoError> write_progress_file(const std::filesystem::path& path, const Progress& progress,
                                              bool sync_folder);
// Reads and parses a progress file; none when missing or unreadable.
std::optional<Progress> load_progress_file(const std::filesystem::path& path);

// A partial file that a run owns: open, locked, with its progress file's path.
struct ClaimedPartial {
  platform::File file;
  std::filesystem::path partial;
  std::filesystem::path progress;
  // The progress record found beside an existing partial file of this task;
  // none when the partial file was created by this claim.
  std::optional<Progress> record;
};

// Finds this task's partial file in the folder, or creates a new one under the
// first free candidate name. A new partial file gets a progress file that names
// the task and lists no chunk (written and flushed before the claim returns),
// so nothing of an earlier run is trusted. The failure text names the file.
Result<ClaimedPartial, std::string> claim_partial(const std::filesystem::path& folder, std::string_view name,
                                                  std::string_view file_id, std::uint64_t size);

// Marks a claimed partial file as holding nothing (`size` recorded, no chunk
// listed) and cuts it to zero length.
Status<std::string> reset_claimed(ClaimedPartial& claim, std::string_view file_id, std::uint64_t size);

// Deletes a claimed partial file and its progress file, then lets go of it.
void delete_claimed(ClaimedPartial& claim);

// Deletes every partial file of the task in the folder (those whose progress
// file names `file_id`) that no run holds, with their progress files.
void delete_partials(const std::filesystem::path& folder, std::string_view name, std::string_view file_id);

// "Cannot write {path}: {text}".
std::string cannot_write(const std::filesystem::path& path, std::string_view text);

}  // namespace mireloft::download
