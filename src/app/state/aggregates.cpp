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

}  // namespace

TransferCounts download_counts(const download::DownloadManager& downloads) {
  TransferCounts c;
  for (const auto& t : downloads.snapshot()) count(c, t->state());
  return c;
}

TransferCounts upload_counts(const upload::UploadManager& uploads) {
  TransferCounts c;
  for (const auto& t : uploads.snapshot()) count(c, t->state());
  return c;
}

double total_download_speed(const download::DownloadManager& downloads) {
  double sum = 0.0;
  for (const auto& t : downloads.snapshot()) sum += t->speed();
  return sum;
}

double total_upload_speed(const upload::UploadManager& uploads) {
  double sum = 0.0;
  for (const auto& t : uploads.snapshot()) sum += t->speed();
  return sum;
}

}  // namespace mireloft::app
