#include "download/partial.h"

#include <unistd.h>

#include <cerrno>
#include <limits>

#include "util/file_names.h"
#include "util/json.h"

namespace mireloft::download {

namespace fs = std::filesystem;

Progress chunk_record(std::string_view file_id, std::uint64_t size, std::vector<std::uint32_t> done,
                      std::optional<std::string> validator) {
  Progress out;
  out.file_id = std::string(file_id);
  out.size = size;
  out.done = std::move(done);
  out.validator = std::move(validator);
  return out;
}

std::string progress_to_json(const Progress& progress) {
  OrderedJson j = OrderedJson::object();
  j["file_id"] = progress.file_id;
  j["size"] = progress.size;
  j["chunk"] = progress.chunk;
  j["done"] = progress.done;
  if (progress.validator) j["validator"] = *progress.validator;
  if (progress.uid) j["uid"] = *progress.uid;
  if (progress.final_name) j["final"] = *progress.final_name;
  // A file id is UTF-8 text from the service; anything else is written replaced.
  return j.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::optional<Progress> read_progress(std::string_view bytes) {
  auto parsed = parse_json_strict(bytes, 1);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& j = *parsed;
  auto file_id = j.find("file_id");
  auto size = j.find("size");
  auto chunk = j.find("chunk");
  auto done = j.find("done");
  if (file_id == j.end() || size == j.end() || chunk == j.end() || done == j.end()) return std::nullopt;
  if (!file_id->is_string() || !size->is_number_unsigned() || !chunk->is_number_unsigned() || !done->is_array()) {
    return std::nullopt;
  }
  Progress out;
  out.file_id = file_id->get<std::string>();
  out.size = size->get<std::uint64_t>();
  out.chunk = chunk->get<std::uint64_t>();
  out.done.reserve(done->size());
  for (const Json& n : *done) {
    if (!n.is_number_unsigned() || n.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
      return std::nullopt;
    }
    out.done.push_back(static_cast<std::uint32_t>(n.get<std::uint64_t>()));
  }
  if (auto validator = j.find("validator"); validator != j.end() && !validator->is_null()) {
    if (!validator->is_string()) return std::nullopt;
    out.validator = validator->get<std::string>();
  }
  if (auto uid = j.find("uid"); uid != j.end() && !uid->is_null()) {
    if (!uid->is_number_unsigned()) return std::nullopt;
    out.uid = uid->get<std::uint64_t>();
  }
  if (auto final_name = j.find("final"); final_name != j.end() && !final_name->is_null()) {
    if (!final_name->is_string()) return std::nullopt;
    out.final_name = final_name->get<std::string>();
  }
  return out;
}

namespace {

// Cuts UTF-8 text to at most `max_bytes` bytes without splitting a character.
std::string cut_utf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// A temporary sibling of `path` whose name still fits the file system.
fs::path tmp_sibling(const fs::path& path) {
  std::string name = path.filename().string();
  return path.parent_path() / (cut_utf8(name, kMaxNameBytes - 4) + ".tmp");
}

bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// What lies at a progress file's path.
struct ProgressRecord {
  enum class State : std::uint8_t { Missing, Damaged, Record };
  State state = State::Missing;
  std::optional<Progress> record;
};

// A finish record of a task other than (`file_id`, `uid`): its file must not be touched.
bool finishes_other(const ProgressRecord& found, std::string_view file_id, std::uint64_t uid) {
  if (found.state != ProgressRecord::State::Record || !found.record->final_name) return false;
  return found.record->file_id != file_id || found.record->uid != uid;
}

// A name for a file in the same folder: no separator, not "." or "..".
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

ProgressRecord find_progress_record(const fs::path& path) {
  auto bytes = platform::read_file(path, kProgressFileLimit);
  if (!bytes) {
    return {bytes.error().code == ENOENT ? ProgressRecord::State::Missing : ProgressRecord::State::Damaged,
            std::nullopt};
  }
  auto record = read_progress(*bytes);
  if (!record) return {ProgressRecord::State::Damaged, std::nullopt};
  return {ProgressRecord::State::Record, std::move(record)};
}

void sync_folder_of(const fs::path& path) {
  auto dir =
      platform::File::open(path.parent_path().empty() ? fs::path(".") : path.parent_path(), platform::OpenMode::Read);
  if (dir) (void)dir->flush();
}

}  // namespace

std::pair<fs::path, fs::path> partial_paths(const fs::path& folder, std::string_view name) {
  return partial_paths_at(folder, name, 0);
}

std::pair<fs::path, fs::path> partial_paths_at(const fs::path& folder, std::string_view name, unsigned index) {
  std::string base;
  if (index == 0) {
    base = std::string(name) + ".mlpart";
  } else {
    const std::string tail = "." + std::to_string(index) + ".mlpart";
    const std::size_t room = kMaxNameBytes - tail.size() - std::string_view(".json").size();
    base = cut_utf8(name, room) + tail;
  }
  fs::path partial = folder / base;
  fs::path progress = folder / (base + ".json");
  return {std::move(partial), std::move(progress)};
}

Status<platform::IoError> write_progress_file(const fs::path& path, const Progress& progress, RecordSync sync) {
  const fs::path tmp = tmp_sibling(path);
  auto written = platform::write_file_replacing(
      path, tmp, progress_to_json(progress), 0644,
      sync == RecordSync::None ? platform::WriteSync::RenameOnly : platform::WriteSync::Flushed);
  if (written && sync == RecordSync::Folder) sync_folder_of(path);
  return written;
}

std::optional<Progress> load_progress_file(const fs::path& path) {
  auto bytes = platform::read_file(path, kProgressFileLimit);
  if (!bytes) return std::nullopt;
  return read_progress(*bytes);
}

void remove_progress_file(const fs::path& path) {
  ::unlink(path.c_str());
  ::unlink(tmp_sibling(path).c_str());
}

std::string cannot_write(const fs::path& path, std::string_view text) {
  return "Cannot write " + path.string() + ": " + std::string(text);
}

Status<std::string> reset_claimed(ClaimedPartial& claim, std::string_view file_id, std::uint64_t size) {
  // The record goes first: once it lists nothing, no later run trusts a byte of
  // the partial file, whatever happens to it next.
  const Progress empty = chunk_record(file_id, size, {});
  if (auto w = write_progress_file(claim.progress, empty, RecordSync::Folder); !w) {
    return err(cannot_write(claim.progress, w.error().message));
  }
  claim.record = empty;
  if (auto cut = claim.file.set_length(0); !cut) return err(cannot_write(claim.partial, cut.error().message));
  return Ok{};
}

Result<ClaimedPartial, std::string> claim_partial(const fs::path& folder, std::string_view name,
                                                  std::string_view file_id, std::uint64_t uid, std::uint64_t size) {
  for (unsigned index = 0; index < kPartialCandidates; ++index) {
    auto [partial, progress] = partial_paths_at(folder, name, index);
    auto created = platform::File::open(partial, platform::OpenMode::CreateNew);
    if (created) {
      // Another run got there in the same instant, or a removal deleted the
      // new file before it was locked.
      if (!created->try_lock() || !created->is_at(partial)) continue;
      // Another task's finished file has its record here until its task list
      // says so: this name is not free.
      if (finishes_other(find_progress_record(progress), file_id, uid)) {
        ::unlink(partial.c_str());
        continue;
      }
      ClaimedPartial claim{std::move(*created), partial, progress, std::nullopt};
      const Progress empty = chunk_record(file_id, size, {});
      if (auto w = write_progress_file(progress, empty, RecordSync::Folder); !w) {
        ::unlink(partial.c_str());
        return err(cannot_write(progress, w.error().message));
      }
      claim.record = std::nullopt;
      return claim;
    }
    if (created.error().code != EEXIST) return err(cannot_write(partial, created.error().message));
    // Somebody's partial file: ours when its progress file says so, and free to
    // take over from zero when its record is missing or cannot be read (nobody
    // can resume it, and left alone it would stay beside the finished file for good).
    auto someone_elses = [&](const ProgressRecord& found) {
      return (found.state == ProgressRecord::State::Record && found.record->file_id != file_id) ||
             finishes_other(found, file_id, uid);
    };
    if (someone_elses(find_progress_record(progress))) continue;
    auto opened = platform::File::open(partial, platform::OpenMode::ReadWrite);
    if (!opened) {
      if (opened.error().code == ENOENT) continue;
      return err(cannot_write(partial, opened.error().message));
    }
    // Held by another run (another instance), or deleted meanwhile.
    if (!opened->try_lock() || !opened->is_at(partial)) continue;
    // Read again under the lock: a run that held it may have written its record since.
    const ProgressRecord found = find_progress_record(progress);
    if (someone_elses(found)) continue;
    if (found.state == ProgressRecord::State::Record) {
      return ClaimedPartial{std::move(*opened), partial, progress, found.record};
    }
    ClaimedPartial claim{std::move(*opened), partial, progress, std::nullopt};
    if (auto reset = reset_claimed(claim, file_id, size); !reset) return err(reset.error());
    claim.record = std::nullopt;
    return claim;
  }
  return err(cannot_write(partial_paths(folder, name).first, "no free name for the partial file"));
}

void delete_claimed(ClaimedPartial& claim) {
  ::unlink(claim.partial.c_str());
  remove_progress_file(claim.progress);
  claim.file.close();
}

Result<fs::path, FinishError> finish_claimed(ClaimedPartial& claim, const fs::path& folder, std::string_view name,
                                             Progress record, std::uint64_t uid) {
  record.uid = uid;
  FinishError last{FinishError::Step::Rename, folder / std::string(name), {EEXIST, "File exists"}};
  for (unsigned i = 0; i < kPlaceAttempts; ++i) {
    fs::path final_path = unique_path(folder / std::string(name));
    // The record names the file before it exists: a run stopped after the
    // rename finds the file by it instead of fetching it again. The two
    // renames keep their order whatever stops the process; waiting for the
    // disk here would hold up every finished file (a small file most of all).
    record.final_name = final_path.filename().string();
    if (auto w = write_progress_file(claim.progress, record, RecordSync::None); !w) {
      return err(FinishError{FinishError::Step::Record, claim.progress, w.error()});
    }
    auto renamed = platform::rename_no_replace(claim.partial, final_path);
    if (renamed) return final_path;
    last = FinishError{FinishError::Step::Rename, final_path, renamed.error()};
    if (last.error.code != EEXIST) break;  // another file took the name at the last moment: the next one
  }
  return err(last);
}

namespace {

// The finished file a finish record names, when it is there with the recorded size.
std::optional<fs::path> finished_file(const fs::path& folder, const Progress& record) {
  if (!record.final_name || !is_plain_name(*record.final_name)) return std::nullopt;
  fs::path final_path = folder / *record.final_name;
  std::error_code ec;
  const auto status = fs::symlink_status(final_path, ec);
  if (ec || status.type() != fs::file_type::regular) return std::nullopt;
  const auto size = fs::file_size(final_path, ec);
  if (ec || size != record.size) return std::nullopt;
  return final_path;
}

}  // namespace

std::optional<FinishedEarlier> find_finished(const fs::path& folder, std::string_view name, std::string_view file_id,
                                             std::uint64_t uid) {
  for (unsigned index = 0; index < kPartialCandidates; ++index) {
    auto [partial, progress] = partial_paths_at(folder, name, index);
    if (!exists_no_follow(progress)) continue;
    const ProgressRecord found = find_progress_record(progress);
    if (found.state != ProgressRecord::State::Record) continue;
    const Progress& record = *found.record;
    if (record.file_id != file_id || record.uid != uid || !record.final_name) continue;
    if (!exists_no_follow(partial)) {
      // Renamed (a rename is all or nothing): the file is finished when it is
      // still there as it was left; otherwise the record is of no more use.
      if (auto final_path = finished_file(folder, record)) {
        return FinishedEarlier{progress, record, std::move(final_path), std::nullopt};
      }
      continue;
    }
    // Stopped before the rename: the partial file was complete and flushed
    // before its record said so.
    auto opened = platform::File::open(partial, platform::OpenMode::ReadWrite);
    if (!opened || !opened->try_lock() || !opened->is_at(partial)) continue;
    auto length = opened->length();
    if (!length || *length != record.size) continue;
    ClaimedPartial claim{std::move(*opened), partial, progress, record};
    return FinishedEarlier{progress, record, std::nullopt, std::move(claim)};
  }
  return std::nullopt;
}

void drop_finish_record(const fs::path& folder, std::string_view name, std::string_view file_id, std::uint64_t uid,
                        std::string_view record_name, std::string_view final_name) {
  // The name comes from downloads.json, which anyone can edit: it must be one
  // of the task's own progress file names.
  for (unsigned index = 0; index < kPartialCandidates; ++index) {
    auto [partial, progress] = partial_paths_at(folder, name, index);
    if (progress.filename() != fs::path(record_name)) continue;
    const ProgressRecord found = find_progress_record(progress);
    if (found.state != ProgressRecord::State::Record) return;
    const Progress& record = *found.record;
    if (record.file_id != file_id || record.uid != uid || record.final_name != final_name) return;
    if (exists_no_follow(partial)) return;
    remove_progress_file(progress);
    return;
  }
}

void delete_partials(const fs::path& folder, std::string_view name, std::string_view file_id, std::uint64_t uid) {
  for (unsigned index = 0; index < kPartialCandidates; ++index) {
    auto [partial, progress] = partial_paths_at(folder, name, index);
    const bool has_record = exists_no_follow(progress);
    if (!has_record && !exists_no_follow(partial)) continue;
    // A damaged or missing record is nobody's to resume: its partial file goes
    // with the task's own.
    const ProgressRecord found = find_progress_record(progress);
    if (found.state == ProgressRecord::State::Record && found.record->file_id != file_id) continue;
    if (finishes_other(found, file_id, uid)) continue;
    auto opened = platform::File::open(partial, platform::OpenMode::ReadWrite);
    if (opened) {
      if (!opened->try_lock()) continue;  // a run works on it
      if (opened->is_at(partial)) ::unlink(partial.c_str());
    }
    remove_progress_file(progress);
  }
}

}  // namespace mireloft::download
