#include "app/state/aggregates.h"

namespace mireloft::app {

namespace {

template <typename State>
void count(TransferCounts& c, State s) {
  switch (s) {
    case State::Running:
      ++c.running;
      break;
    case State::Queued:
    case State::Waiting:
      ++c.queued;
      break;
    case State::Done:
      ++c.completed;
      break;
    case State::Failed:
      ++c.failed;
      break;
    default:
      break;
  }
}

template <typename Task>
TransferSnapshot<Task> read_list(std::shared_ptr<const typename TransferSnapshot<Task>::List> tasks) {
  using State = typename TransferSnapshot<Task>::State;
  TransferSnapshot<Task> s;
  s.states.reserve(tasks->size());
  for (const auto& t : *tasks) {
    const State state = t->state();
    s.states.push_back(state);
    count(s.counts, state);
    // Only a running task moves; the engines set a task's speed to 0 when its run ends.
    if (state == State::Running) s.speed += t->speed();
  }
  s.tasks = std::move(tasks);
  return s;
}

}  // namespace

// The managers share their list as it stands (it is never changed, only replaced):
// nothing of it is copied.
DownloadSnapshot read_downloads(const download::DownloadManager& downloads) {
  return read_list<download::DownloadTask>(downloads.list());
}

UploadSnapshot read_uploads(const upload::UploadManager& uploads) {
  return read_list<upload::UploadTask>(uploads.list());
}

TransferCounts download_counts(const download::DownloadManager& downloads) { return read_downloads(downloads).counts; }

TransferCounts upload_counts(const upload::UploadManager& uploads) { return read_uploads(uploads).counts; }

double total_download_speed(const download::DownloadManager& downloads) { return read_downloads(downloads).speed; }

double total_upload_speed(const upload::UploadManager& uploads) { return read_uploads(uploads).speed; }

}  // namespace mireloft::app
