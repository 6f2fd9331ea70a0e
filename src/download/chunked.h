#pragma once

// The chunked road: 8 MiB chunks fetched by up to 16 part workers with ranged
// requests into a partial file of full length, finished chunks recorded in the
// progress file so that a later run fetches only the missing ones.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "download/run.h"

namespace mireloft::download {

inline constexpr std::size_t kMaxPartWorkers = 16;
// Consecutive failed chunk reads after which a worker ends the run.
inline constexpr unsigned kMaxChunkFailures = 9;
// Address refreshes a run may make.
inline constexpr unsigned kMaxRefreshes = 31;

// The number of chunks of a file; none when it does not fit 32 bits.
std::optional<std::uint32_t> chunk_count(std::uint64_t size);
// First and last byte of a chunk.
std::pair<std::uint64_t, std::uint64_t> chunk_bounds(std::uint32_t index, std::uint64_t size);
// The numbers of the chunks not marked finished, ascending.
std::deque<std::uint32_t> missing_chunks(const std::vector<bool>& bitmap);
// The wait after the k-th consecutive failure of a worker: 2, 4, 8, then 15 s.
std::chrono::seconds chunk_failure_wait(unsigned failures);

// What a "content-range" value says: first and last byte, and the total when known.
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total;
};
std::optional<ContentRange> parse_content_range(std::string_view value);
// The total after the last "/" (white space trimmed, one leading "+" allowed).
std::optional<std::uint64_t> content_range_total(std::string_view value);

// Reads one chunk into its place in the partial file. An answer that is not of
// the version recorded as `validator` (see `same_version`) writes nothing.
Status<ChunkError> get_chunk(const http::Client& transfer, const std::string& url, platform::File& file,
                             std::uint32_t index, std::uint64_t size, DownloadTask& task,
                             const std::optional<std::string>& validator = std::nullopt);

// The chunked road for the probed address `link`. `previous` is the version an
// earlier run of the task saw: finished chunks are kept only when the probe
// names the version they were recorded with.
DownloadOutcome download_chunked(const ApiClient& api, DownloadTask& task, const std::filesystem::path& folder,
                                 RunFiles& files, const LinkProbe& link, std::uint64_t size,
                                 const std::optional<std::string>& previous, std::size_t connections);

}  // namespace mireloft::download
