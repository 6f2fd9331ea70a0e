#pragma once

// Files as the engines need them: positioned reads and writes, pre-sizing,
// flushing to stable storage, and renames that replace or refuse to replace.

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
// Writes `bytes` to a sibling temporary file `tmp`, flushes it and renames it over
// `path`. On any failure `path` is left as it was and `tmp` is gone.
Status<IoError> write_file_replacing(const std::filesystem::path& path, const std::filesystem::path& tmp,
                                     std::string_view bytes, unsigned mode_bits = 0644);
// Writes `bytes` to `path` directly, creating or truncating it.
Status<IoError> write_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode_bits = 0644);
// Reads a whole file.
Result<std::string, IoError> read_file(const std::filesystem::path& path);
// Creates a folder and its parents; the last component gets `mode_bits`.
Status<IoError> create_folders(const std::filesystem::path& path, unsigned mode_bits = 0755);

}  // namespace mireloft::platform
