#pragma once

// The numbers the sidebar, the page headers, the redraw pace and the completion
// notices share about the two transfer managers, taken afresh every frame.

#include <cstdint>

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

TransferCounts download_counts(const download::DownloadManager& downloads);
TransferCounts upload_counts(const upload::UploadManager& uploads);
// The sum of every task's speed (tasks that do not run carry 0), bytes per second.
double total_download_speed(const download::DownloadManager& downloads);
double total_upload_speed(const upload::UploadManager& uploads);

}  // namespace mireloft::app
