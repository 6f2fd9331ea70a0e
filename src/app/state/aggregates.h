#pragma once

// The numbers the sidebar, the page headers, the redraw pace and the completion
// notices share about the two transfer managers. A frame reads each task list once
// (`TransferSnapshot`): every task's state one time, the speeds of those that run,
// and the counts; the frame logic, the sidebar and the pages all read that record.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "download/manager.h"
#include "upload/manager.h"

namespace mireloft::app {

struct TransferCounts {
  std::uint64_t running = 0;
  std::uint64_t queued = 0;  // queued or waiting for a retry
  std::uint64_t completed = 0;
  std::uint64_t failed = 0;
  bool operator==(const TransferCounts&) const = default;
};

// One manager's task list as one frame sees it.
template <typename Task>
struct TransferSnapshot {
  using State = decltype(std::declval<const Task&>().state());
  using List = std::vector<std::shared_ptr<Task>>;

  // The tasks in list order; shared, never changed.
  std::shared_ptr<const List> tasks = std::make_shared<const List>();
  // The state of each task, read once, at the task's place in `tasks`.
  std::vector<State> states;
  TransferCounts counts;
  double speed = 0.0;  // the running tasks' total, bytes per second

  std::size_t size() const { return states.size(); }
  Task& task(std::size_t i) const { return *(*tasks)[i]; }
};
using DownloadSnapshot = TransferSnapshot<download::DownloadTask>;
using UploadSnapshot = TransferSnapshot<upload::UploadTask>;

// One pass over the manager's list: each state read once, the speed of each running
// task read under its lock.
DownloadSnapshot read_downloads(const download::DownloadManager& downloads);
UploadSnapshot read_uploads(const upload::UploadManager& uploads);

// Both lists as the current frame sees them.
struct Transfers {
  DownloadSnapshot downloads;
  UploadSnapshot uploads;
};

TransferCounts download_counts(const download::DownloadManager& downloads);
TransferCounts upload_counts(const upload::UploadManager& uploads);
// The sum of every task's speed (tasks that do not run carry 0), bytes per second.
double total_download_speed(const download::DownloadManager& downloads);
double total_upload_speed(const upload::UploadManager& uploads);

}  // namespace mireloft::app
