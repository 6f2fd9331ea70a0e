#pragma once

// What the Remote upload page computes and does, apart from drawing it: the start
// of a remote upload, the pollers that follow its jobs, and the texts of a row.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/pages/remote/remote_view.h"
#include "app/state/core.h"
#include "app/state/jobs.h"

namespace mireloft::app {

inline constexpr std::size_t kMaxRemoteAddresses = 10;

// The text split at line feeds (a carriage return before one dropped), each piece
// trimmed of white space, empty pieces left out, in order.
std::vector<std::string> nonblank_lines(std::string_view text);

// The badge of a job, by the service's exact state text.
enum class RemoteBadge : std::uint8_t { Done, Failed, Running };
RemoteBadge remote_badge(std::string_view state);

// 1 when done, else copied / total while the total is known, else 0.
float remote_fraction(const RemoteJobRow& row);
// "{copied} / {total}" while the total is known, else empty.
std::string remote_size_text(const RemoteJobRow& row);

// The start button's condition.
bool can_start_remote(const RemoteView& view, std::size_t lines);
// The start button's click: marks the page busy and sends the addresses, to be
// fetched into `folder` (none: the root).
void start_remote(AppCore& core, RemoteView& view, std::vector<std::string> lines, std::optional<std::int64_t> folder);
// Follows accepted jobs until they end (a poll of each every 2 s): all the jobs of
// a session share one poller, kept in `watch` (replaced when the session changed).
// When the poller cannot be started, its jobs end as failed at the next frame.
void follow_remote_jobs(AppCore& core, std::shared_ptr<RemoteWatch>& watch, std::vector<std::string> job_ids);
// Ends a row that is still followed as failed, with the reason; rows in a final
// state, or never followed, are left as they are. True when the row changed.
bool end_remote_row(RemoteJobRow& row, std::string reason);
// A number no row had before in this run.
std::uint64_t next_row_key(RemoteView& view);

enum class RemoteButton : std::uint8_t { None, Copy, Cancel };
RemoteButton remote_row_button(const RemoteJobRow& row);

// One copy and one cancel per frame, filled by the rows' buttons and applied after
// the list.
struct RemoteSlots {
  std::optional<std::string> copy;    // a link
  std::optional<std::string> cancel;  // a job id
};
void apply_remote_slots(AppCore& core, RemoteSlots& slots);

}  // namespace mireloft::app
