#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/file.h"

namespace mireloft::platform {

namespace fs = std::filesystem;

IoError io_error_from_errno(int code) { return IoError{code, std::system_category().message(code)}; }

namespace {

IoError last_error() { return io_error_from_errno(errno); }

int open_flags(OpenMode mode) {
  switch (mode) {
    case OpenMode::Read:
      return O_RDONLY;
    case OpenMode::ReadWrite:
      return O_RDWR;
    case OpenMode::OpenOrCreate:
      return O_RDWR | O_CREAT;
    case OpenMode::CreateOrTruncate:
      return O_RDWR | O_CREAT | O_TRUNC;
    case OpenMode::CreateNew:
      return O_RDWR | O_CREAT | O_EXCL;
  }
  return O_RDONLY;
}

// Opens with `flags` (and O_CLOEXEC), again when a signal cut the call short.
Result<int, IoError> open_descriptor(const fs::path& path, int flags, unsigned mode_bits = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode_bits));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return err(last_error());
  return fd;
}

}  // namespace

File::~File() { close(); }

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void File::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

Result<File, IoError> File::open(const fs::path& path, OpenMode mode, unsigned mode_bits) {
  auto fd = open_descriptor(path, open_flags(mode), mode_bits);
  if (!fd) return err(fd.error());
  return File(*fd);
}

Result<std::size_t, IoError> File::write_at(std::span<const std::byte> data, std::uint64_t offset) {
  for (;;) {
    ssize_t n = ::pwrite(fd_, data.data(), data.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return err(last_error());
  }
}

Result<std::size_t, IoError> File::read_at(std::span<std::byte> out, std::uint64_t offset) {
  for (;;) {
    ssize_t n = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return err(last_error());
  }
}

Status<IoError> File::set_length(std::uint64_t length) {
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return err(last_error());
  return Ok{};
}

Status<IoError> File::preallocate(std::uint64_t length) {
  auto cut = set_length(length);
  if (!cut) return cut;
  if (length == 0) return Ok{};
  // Reserving the blocks up front turns a full disk into one clear error at the
  // start instead of a failure in the middle; file systems without support are fine.
  int rc = ::posix_fallocate(fd_, 0, static_cast<off_t>(length));
  if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) return err(io_error_from_errno(rc));
  return Ok{};
}

Status<IoError> File::flush() {
  if (::fsync(fd_) != 0) return err(last_error());
  return Ok{};
}

Result<std::uint64_t, IoError> File::length() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return err(last_error());
  return static_cast<std::uint64_t>(st.st_size);
}

bool File::try_lock() {
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool File::is_at(const fs::path& path) const {
  struct stat open_st {};
  struct stat path_st {};
  if (::fstat(fd_, &open_st) != 0 || ::lstat(path.c_str(), &path_st) != 0) return false;
  return open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino;
}

Status<IoError> rename_replace(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return err(last_error());
  return Ok{};
}

Status<IoError> rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Ok{};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return err(last_error());
  // File systems without the flag: a hard link refuses an existing target too.
  if (::link(from.c_str(), to.c_str()) != 0) return err(last_error());
  ::unlink(from.c_str());
  return Ok{};
}

namespace {

Status<IoError> write_whole(File& file, std::string_view bytes) {
  std::uint64_t offset = 0;
  auto data = std::as_bytes(std::span(bytes.data(), bytes.size()));
  while (offset < data.size()) {
    auto n = file.write_at(data.subspan(offset), offset);
    if (!n) return err(n.error());
    if (*n == 0) return err(IoError{EIO, "disk write failed"});
    offset += *n;
  }
  return Ok{};
}

}  // namespace

Status<IoError> write_file(const fs::path& path, std::string_view bytes, unsigned mode_bits) {
  auto file = File::open(path, OpenMode::CreateOrTruncate, mode_bits);
  if (!file) return err(file.error());
  return write_whole(*file, bytes);
}

namespace {

enum class Put : std::uint8_t { Replace, OnlyNew };

Status<IoError> write_through_temporary(const fs::path& path, const fs::path& tmp, std::string_view bytes,
                                        unsigned mode_bits, WriteSync sync, Put put) {
  // A temporary file left by a killed run, or a link put there by anyone: the
  // name goes, whatever it named stays as it is.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return err(last_error());
  {
    // Exclusive creation never opens an existing file nor follows a link: the
    // bytes land in a file of this call's own.
    auto fd = open_descriptor(tmp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode_bits);
    if (!fd) return err(fd.error());
    File file = File::adopt(*fd);
    auto written = write_whole(file, bytes);
    if (written && sync == WriteSync::Flushed) written = file.flush();
    if (!written) {
      file.close();
      ::unlink(tmp.c_str());
      return written;
    }
  }
  auto renamed = put == Put::Replace ? rename_replace(tmp, path) : rename_no_replace(tmp, path);
  // A path taken by a folder, say: the written copy is of no use to anyone.
  if (!renamed) ::unlink(tmp.c_str());
  return renamed;
}

}  // namespace

Status<IoError> write_file_replacing(const fs::path& path, const fs::path& tmp, std::string_view bytes,
                                     unsigned mode_bits, WriteSync sync) {
  return write_through_temporary(path, tmp, bytes, mode_bits, sync, Put::Replace);
}

Status<IoError> write_file_new(const fs::path& path, const fs::path& tmp, std::string_view bytes, unsigned mode_bits) {
  return write_through_temporary(path, tmp, bytes, mode_bits, WriteSync::Flushed, Put::OnlyNew);
}

Result<std::string, IoError> read_file(const fs::path& path, std::uint64_t max_bytes) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  auto fd = open_descriptor(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return err(fd.error());
  File file = File::adopt(*fd);
  // What was opened is what counts, not what the path named a moment before.
  struct stat st {};
  if (::fstat(*fd, &st) != 0) return err(last_error());
  if (!S_ISREG(st.st_mode)) return err(IoError{kNotARegularFile, "not a regular file"});
  const auto too_large = [&] { return IoError{kFileTooLarge, "larger than " + std::to_string(max_bytes) + " bytes"}; };
  const auto length = static_cast<std::uint64_t>(st.st_size);
  if (length > max_bytes) return err(too_large());
  std::string out;
  out.reserve(static_cast<std::size_t>(length));
  char buf[65536];
  // One byte past the bound tells a file that grew beyond it from one that ends there.
  for (;;) {
    const std::uint64_t left = max_bytes - out.size();
    const std::size_t want = left >= sizeof buf ? sizeof buf : static_cast<std::size_t>(left) + 1;
    auto n = file.read_at(std::as_writable_bytes(std::span(buf, want)), out.size());
    if (!n) return err(n.error());
    if (*n == 0) break;
    out.append(buf, *n);
    if (out.size() > max_bytes) return err(too_large());
  }
  return out;
}

Status<IoError> set_folder_mode(const fs::path& path, unsigned mode_bits) {
  auto fd = open_descriptor(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!fd) return err(fd.error());
  File folder = File::adopt(*fd);
  if (::fchmod(*fd, static_cast<mode_t>(mode_bits)) != 0) return err(last_error());
  return Ok{};
}

Status<IoError> create_folders(const fs::path& path, unsigned mode_bits) {
  std::error_code ec;
  bool created = fs::create_directories(path, ec);
  if (ec) return err(io_error_from_errno(ec.value()));
  if (created) return set_folder_mode(path, mode_bits);
  return Ok{};
}

}  // namespace mireloft::platform
