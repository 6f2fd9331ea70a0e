#pragma once

// What a damaged or hostile folder may hold where a program keeps its files: a
// FIFO, a link to a device, a folder, a file far too long, a link to someone
// else's file. And a way to call code that might wait on such a FIFO without the
// test waiting with it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace mireloft::testing {

enum class Plant { Fifo, LinkToDevZero, Folder, TooLarge };

inline const char* plant_name(Plant p) {
  switch (p) {
    case Plant::Fifo:
      return "a FIFO";
    case Plant::LinkToDevZero:
      return "a link to /dev/zero";
    case Plant::Folder:
      return "a folder";
    case Plant::TooLarge:
      return "a file over the bound";
  }
  return "?";
}

// Puts `what` at `path`; a file over the bound is `limit` + 1 bytes long (sparse:
// it takes no room on the disk).
inline bool plant(const std::filesystem::path& path, Plant what, std::uint64_t limit) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  switch (what) {
    case Plant::Fifo:
      return ::mkfifo(path.c_str(), 0600) == 0;
    case Plant::LinkToDevZero:
      return ::symlink("/dev/zero", path.c_str()) == 0;
    case Plant::Folder:
      return std::filesystem::create_directory(path, ec);
    case Plant::TooLarge: {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) return false;
      const bool ok = ::ftruncate(fd, static_cast<off_t>(limit + 1)) == 0;
      ::close(fd);
      return ok;
    }
  }
  return false;
}

// What is at `path`, told without opening it: "nothing", "a FIFO", "a folder",
// "a link to <target>" or "a file of <n> bytes".
inline std::string kind_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    return "a link to " + std::filesystem::read_symlink(path, ec).string();
  }
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISREG(st.st_mode)) return "a file of " + std::to_string(st.st_size) + " bytes";
  return "something else";
}

// Calls `fn` on a thread of its own and tells whether it returned by itself.
// When it has not returned within `patience` (it waits to open or read one of
// `fifos`, say), each FIFO gets a writer that closes at once, which ends such a
// wait, until it returns; then false.
inline bool returns_without_waiting(const std::function<void()>& fn, const std::vector<std::filesystem::path>& fifos,
                                    std::chrono::seconds patience = std::chrono::seconds(20)) {
  std::packaged_task<void()> task(fn);
  std::future<void> done = task.get_future();
  std::thread thread(std::move(task));
  bool by_itself = done.wait_for(patience) == std::future_status::ready;
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    for (const auto& fifo : fifos) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }
  thread.join();
  done.get();
  return by_itself;
}

}  // namespace mireloft::testing
