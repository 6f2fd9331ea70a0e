#pragma once

// The Remote upload page's state: the address box and the jobs handed to the service.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mireloft::app {

struct RemoteJobRow {
  std::string url;
  std::string name;
  std::string state;
  std::optional<std::string> job_id;
  std::optional<std::string> error;
  std::optional<std::string> link;
  std::uint64_t copied = 0;
  std::uint64_t total = 0;
  // Names the row's widgets (its progress bar) for its whole life, also when the
  // service gave no job id.
  std::uint64_t key = 0;
};

struct RemoteView {
  std::string urls;
  std::vector<RemoteJobRow> jobs;  // newest first
  std::optional<std::string> error;
  bool busy = false;
  std::uint64_t row_keys = 0;  // the keys given to rows so far
};

}  // namespace mireloft::app
