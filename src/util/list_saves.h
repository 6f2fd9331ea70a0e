#pragma once

// When a transfer manager writes its task list. Operations and runs count
// every change they make to what the list holds; a change the user must not
// lose also asks for a save at the scheduler's next pass. The scheduler writes
// the list when asked, and otherwise at its interval (3 s while a task runs,
// 30 s at rest), then only when something changed since the last save that
// reached the disk, or while a task runs (a run's progress is not counted one
// byte at a time). A list with nothing new is never written again.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace mireloft {

// The longest task list file that is read (downloads.json, uploads.json). A
// record takes about 300 bytes, 850 with long names in folders of long names,
// 1,350 with the longest name two folders of 120 bytes deep: 100,000 tasks fit
// even then. A longer file is treated as damaged.
inline constexpr std::uint64_t kTaskListFileLimit = std::uint64_t{256} << 20;

class ListSaves {
 public:
  using Clock = std::chrono::steady_clock;
  // The scheduler's pace while it has tasks to watch.
  static constexpr auto kPace = std::chrono::milliseconds(250);
  static constexpr auto kWhileRunning = std::chrono::seconds(3);
  static constexpr auto kAtRest = std::chrono::seconds(30);
  // The longest sleep of a scheduler with nothing to watch and nothing to save.
  static constexpr auto kIdleSleep = std::chrono::seconds(60);

  // `requested` is the save request that the manager's runs share.
  explicit ListSaves(std::shared_ptr<std::atomic<bool>> requested) : requested_(std::move(requested)) {}

  // A change that reaches the list at the next interval.
  void changed() { changes_.fetch_add(1); }
  // A change that asks for a save at the next pass.
  void changed_now() {
    changes_.fetch_add(1);
    requested_->store(true);
  }

  // Taken before a save copies the list: the changes that save holds.
  std::uint64_t version() const { return changes_.load(); }
  // A save of `version` reached the disk.
  void saved(std::uint64_t version) { saved_.store(version); }

  // At a scheduler pass, `since` after the last save: whether to save now.
  // Takes the request.
  bool due(bool running, Clock::duration since) {
    const bool requested = requested_->exchange(false);
    if (requested) return true;
    if (since <= (running ? Clock::duration(kWhileRunning) : Clock::duration(kAtRest))) return false;
    return running || changes_.load() != saved_.load();
  }

  // How long a scheduler with no task to watch may sleep, `since` after the
  // last save: until a save falls due, else `kIdleSleep`. Whatever gives it
  // work wakes it sooner.
  std::chrono::milliseconds rest(Clock::duration since) const {
    using std::chrono::milliseconds;
    if (requested_->load()) return kPace;
    if (changes_.load() == saved_.load()) return kIdleSleep;
    const auto left = std::chrono::duration_cast<milliseconds>(Clock::duration(kAtRest) - since) + kPace;
    return std::max<milliseconds>(left, kPace);
  }

 private:
  std::shared_ptr<std::atomic<bool>> requested_;
  std::atomic<std::uint64_t> changes_{0};
  std::atomic<std::uint64_t> saved_{0};
};

}  // namespace mireloft
