#pragma once

// Files as the engines need them: positioned reads and writes, pre-sizing,
// flushing to stable storage, and renames that replace or refuse to replace.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace mireloft::platform {

struct IoError {
  int code = 0;         // the system's error number; 0 when the failure has none
  std::string message;  // the system's text for it
};

IoError io_error_from_errno(int code);

enum class OpenMode {
  Read,              // existing file, read only
  ReadWrite,         // existing file, read and write
  OpenOrCreate,      // read and write, created when missing, kept when present
  CreateOrTruncate,  // read and write, created when missing, emptied when present
  CreateNew,         // read and write, fails when something exists at the path
};

// An open file; closes itself.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // `mode_bits` are the permission bits a created file gets (before the umask).
  static Result<File, IoError> open(const std::filesystem::path& path, OpenMode mode, unsigned mode_bits = 0644);
  // Takes over a descriptor that the caller opened.
  static File adopt(int fd) { return File(fd); }

  bool is_open() const { return fd_ >= 0; }
  // One positioned write; may store fewer bytes than given.
  Result<std::size_t, IoError> write_at(std::span<const std::byte> data, std::uint64_t offset);
  // One positioned read; 0 at the end of the file.
  Result<std::size_t, IoError> read_at(std::span<std::byte> out, std::uint64_t offset);
  // Sets the file's length (growing it with zeros or cutting it).
  Status<IoError> set_length(std::uint64_t length);
  // Sets the length and, where the file system supports it, reserves the blocks.
  Status<IoError> preallocate(std::uint64_t length);
  // Pushes the file's data to stable storage.
  Status<IoError> flush();
  Result<std::uint64_t, IoError> length() const;
  // Takes an exclusive advisory lock on the file without waiting; false when
  // another open of the file holds one. The lock goes with the file's close.
  bool try_lock();
  // True when `path` still names this open file (not a file put there since,
  // nor nothing because it was deleted).
  bool is_at(const std::filesystem::path& path) const;
  void close();

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Renames `from` to `to`, replacing whatever is at `to`.
Status<IoError> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames `from` to `to` only when nothing exists at `to`; fails with EEXIST otherwise.
Status<IoError> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// How a replacing write waits for the disk.
enum class WriteSync : std::uint8_t {
  Flushed,     // the bytes reach stable storage before the rename
  RenameOnly,  // the rename alone: a killed process leaves the old file or the new one
};
// Writes `bytes` to a sibling temporary file `tmp`, flushes it and renames it over
// `path`. The temporary file is always a new one (whatever was at `tmp`, a link
// included, is removed first, never opened), so no write goes through a link, and
// a link at `path` is replaced, not followed; the new file gets `mode_bits` (less
// the umask) whatever was at `path` before. On any failure `path` is left as it
// was and `tmp` is gone.
Status<IoError> write_file_replacing(const std::filesystem::path& path, const std::filesystem::path& tmp,
                                     std::string_view bytes, unsigned mode_bits = 0644,
                                     WriteSync sync = WriteSync::Flushed);
// The same, but the file is put at `path` only when nothing is there yet: fails
// with EEXIST (and removes `tmp`) when something is.
Status<IoError> write_file_new(const std::filesystem::path& path, const std::filesystem::path& tmp,
                               std::string_view bytes, unsigned mode_bits = 0644);
// Writes `bytes` to `path` directly, creating or truncating it (test equipment
// and files nobody else can plant a link at; the program's own files go through
// `write_file_replacing`).
Status<IoError> write_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode_bits = 0644);

// Whole-file reads refuse what is not a regular file (a FIFO, a device, a folder,
// a socket; a link is followed to what it names) with this code...
inline constexpr int kNotARegularFile = EINVAL;
// ...and a file longer than the caller's bound with this one.
inline constexpr int kFileTooLarge = EFBIG;
// The bound of `read_file` when the caller gives none.
inline constexpr std::uint64_t kDefaultReadLimit = std::uint64_t{1} << 30;
// Reads a whole regular file of at most `max_bytes` bytes. Opening never waits
// (a FIFO without a writer is refused, not waited on), and the read stops past
// the bound even when the file grows while it is read. A missing file fails
// with ENOENT.
Result<std::string, IoError> read_file(const std::filesystem::path& path, std::uint64_t max_bytes = kDefaultReadLimit);

// Creates a folder and its parents; the last component, when this call created
// it, gets `mode_bits` (set through the folder's own descriptor: a link put in its
// place meanwhile is left alone).
Status<IoError> create_folders(const std::filesystem::path& path, unsigned mode_bits = 0755);
// Sets the permission bits of the folder at `path` through its descriptor; fails
// (ELOOP or ENOTDIR) and changes nothing when `path` is a link or not a folder.
Status<IoError> set_folder_mode(const std::filesystem::path& path, unsigned mode_bits);

}  // namespace mireloft::platform
