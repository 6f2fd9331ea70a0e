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
//
// A complete file is finished in an order that a kill at any moment cannot
// undo: the record first says which task finished and under which name the
// file goes (a finish record), then the partial file is renamed to that name,
// and the record stays until downloads.json says the task is done. A run that
// finds its own finish record takes the file as finished instead of fetching
// it again.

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
// Free names tried for a finished file when another file takes the chosen one at the last moment.
inline constexpr unsigned kPlaceAttempts = 16;

// The progress file's record.
struct Progress {
  std::string file_id;
  std::uint64_t size = 0;
  std::uint64_t chunk = kChunkSize;
  std::vector<std::uint32_t> done;  // finished chunks, ascending
  // The storage's name for the version of the file the chunks came from
  // (`validator_of`); written only when known.
  std::optional<std::string> validator;
  // A finish record: the task that finished the file and the name, in the same
  // folder, that the partial file is (or was just) renamed to.
  std::optional<std::uint64_t> uid;
  std::optional<std::string> final_name;

  bool operator==(const Progress&) const = default;
};

// A record of the chunks on disk, not yet a finish record.
Progress chunk_record(std::string_view file_id, std::uint64_t size, std::vector<std::uint32_t> done,
                      std::optional<std::string> validator = std::nullopt);

// Compact JSON with the keys file_id, size, chunk, done, then validator, uid and
// final when set, in this order.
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

// How long a progress file write waits for the disk. Every write goes through
// a temporary sibling renamed over the file, so a killed process leaves the old
// record or the new one, whole; flushing adds the same for a power cut.
enum class RecordSync : std::uint8_t {
  None,    // the rename alone
  File,    // the new record's bytes flushed before the rename
  Folder,  // and the folder flushed after it
};
// The longest progress file that is read: a record lists at most one number of a
// few digits per 8 MiB chunk, so this holds files of tens of terabytes. A longer
// file, or anything but a regular file, reads as a damaged record.
inline constexpr std::uint64_t kProgressFileLimit = std::uint64_t{64} << 20;
// Writes a progress file through a new temporary sibling (never through a link
// at either name); a failed write leaves the old record and no temporary file.
Status<platform::IoError> write_progress_file(const std::filesystem::path& path, const Progress& progress,
                                              RecordSync sync);
// Reads and parses a progress file; none when missing or unreadable.
std::optional<Progress> load_progress_file(const std::filesystem::path& path);
// Deletes a progress file and the temporary sibling that a write cut short by a
// kill may have left.
void remove_progress_file(const std::filesystem::path& path);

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
// so nothing of an earlier run is trusted. A partial file whose record is
// missing or unreadable is nobody's to resume: it is taken over from zero. A
// candidate whose record finishes another task's file (another file id or
// `uid`) is passed over. The failure text names the file.
Result<ClaimedPartial, std::string> claim_partial(const std::filesystem::path& folder, std::string_view name,
                                                  std::string_view file_id, std::uint64_t uid, std::uint64_t size);

// Marks a claimed partial file as holding nothing (`size` recorded, no chunk
// listed) and cuts it to zero length.
Status<std::string> reset_claimed(ClaimedPartial& claim, std::string_view file_id, std::uint64_t size);

// Deletes a claimed partial file and its progress file, then lets go of it.
void delete_claimed(ClaimedPartial& claim);

// Why a complete partial file did not reach its final name: its finish record
// could not be written, or the rename failed (`path` is the name last tried).
struct FinishError {
  enum class Step : std::uint8_t { Record, Rename };
  Step step = Step::Rename;
  std::filesystem::path path;
  platform::IoError error;
};

// Moves a complete, flushed partial file to the first free name for `name` in
// `folder`, never replacing a file. Before each rename, `record` (the chunks
// on disk) is written in place of the progress file with the task's `uid` and
// the name tried. The record stays in place.
Result<std::filesystem::path, FinishError> finish_claimed(ClaimedPartial& claim, const std::filesystem::path& folder,
                                                          std::string_view name, Progress record, std::uint64_t uid);

// What an earlier run of the task left of a file it had finished.
struct FinishedEarlier {
  std::filesystem::path record;  // the finish record
  Progress progress;             // what it says
  // The finished file, when the rename had happened: it has the recorded size.
  std::optional<std::filesystem::path> final_path;
  // The complete partial file, when the run was stopped before the rename.
  std::optional<ClaimedPartial> partial;
};
// Looks for a finish record of this task (`file_id` and `uid`) in the folder
// whose file is still there: renamed with the recorded size, or still the
// complete partial file (then claimed).
std::optional<FinishedEarlier> find_finished(const std::filesystem::path& folder, std::string_view name,
                                             std::string_view file_id, std::uint64_t uid);

// Deletes the finish record `record_name` (a progress file name of the task in
// the folder) once downloads.json keeps the task done: only while it still
// names this task and `final_name` and no partial file lies beside it.
void drop_finish_record(const std::filesystem::path& folder, std::string_view name, std::string_view file_id,
                        std::uint64_t uid, std::string_view record_name, std::string_view final_name);

// Deletes every partial file of the task in the folder that no run holds, with
// its progress file: those whose record names `file_id`, is damaged or is
// missing. A record that finishes another task's file is left alone.
void delete_partials(const std::filesystem::path& folder, std::string_view name, std::string_view file_id,
                     std::uint64_t uid);

// "Cannot write {path}: {text}".
std::string cannot_write(const std::filesystem::path& path, std::string_view text);

}  // namespace mireloft::download
