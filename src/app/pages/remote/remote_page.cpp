/*
 * Holds the Remote upload page's logic apart from drawing: it splits pasted text into addresses,
 * turns a job row into a badge, progress, size text and button, and starts or follows jobs. Rows
 * fill RemoteSlots during the frame, and apply_remote_slots acts on them afterwards.
 */
#include "app/pages/remote/remote_page.h"

#include "app/state/jobs.h"
#include "util/format.h"
#include "util/text.h"

namespace mireloft::app {

std::vector<std::string> nonblank_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The `<=` also visits the piece after a final line feed: "a\n" gives "a" and "", and the empty
  // one is dropped. The loop ends once start passes the size.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string trimmed = trim_unicode(line);
    if (!trimmed.empty()) out.push_back(std::move(trimmed));
    start = end + 1;
  }
  return out;
}

RemoteBadge remote_badge(std::string_view state) {
  if (state == "done") return RemoteBadge::Done;
  // Any other text, unknown ones included, counts as Running.
  if (state == "error" || state == "unknown" || state == "cancelled") return RemoteBadge::Failed;
  return RemoteBadge::Running;
}

float remote_fraction(const RemoteJobRow& row) {
  if (row.state == "done") return 1.0f;
  // The division is done in double before narrowing: 50 copied of 200 gives 0.25.
  if (row.total > 0) return static_cast<float>(static_cast<double>(row.copied) / static_cast<double>(row.total));
  return 0.0f;
}

std::string remote_size_text(const RemoteJobRow& row) {
  if (row.total == 0) return {};
  return format_size(row.copied) + " / " + format_size(row.total);
}

bool can_start_remote(const RemoteView& view, std::size_t lines) {
  // Between 1 and kMaxRemoteAddresses (10) lines, inclusive, and only while no start is pending.
  return !view.busy && lines >= 1 && lines <= kMaxRemoteAddresses;
}

void start_remote(AppCore& core, RemoteView& view, std::vector<std::string> lines, std::optional<std::int64_t> folder) {
  view.busy = true;
  view.error.reset();
  core.request(
      [api = core.api, addresses = std::move(lines), folder] { return remote_upload_job(*api, addresses, folder); });
}

void follow_remote_jobs(AppCore& core, std::shared_ptr<RemoteWatch>& watch, std::vector<std::string> job_ids) {
  if (job_ids.empty()) return;
  // The jobs of an earlier session are followed no more: its poller has stopped.
  if (!watch || watch->session() != core.session()) watch = std::make_shared<RemoteWatch>(core.session());
  // A false add means a poller is already running for this watch, so a second request is not
  // started.
  if (!watch->add(std::move(job_ids))) return;  // its poller takes them at its next pass
  core.start_request(
      [api = core.api, watch, clock = core.poller_clock()](const RequestLink& link) {
        const RemotePollSink sink{
            .current = [&link] { return link.current(); },
            .polled = [&link](event::RemotePolled e) { return link.post(std::move(e)); },
            .ended = [&link](event::RemoteEnded e) { return link.post(std::move(e)); },
        };
        poll_remote_jobs(*api, *watch, clock, sink);
      },
      [watch](ApiError e) {
        // When the request fails, the jobs that abandon returns end together with the error's
        // display text.
        return event::RemoteEnded{watch->abandon(), e.display_text()};
      });
}

bool end_remote_row(RemoteJobRow& row, std::string reason) {
  // Only rows with a job id that are not already final change, so an ended row keeps its first
  // outcome.
  if (!row.job_id || remote_state_is_final(row.state)) return false;
  row.state = "error";
  row.error = std::move(reason);
  return true;
}

std::uint64_t next_row_key(RemoteView& view) { return ++view.row_keys; }

RemoteButton remote_row_button(const RemoteJobRow& row) {
  if (row.state == "done" && row.link) return RemoteButton::Copy;
  if (row.state == "running" && row.job_id) return RemoteButton::Cancel;
  return RemoteButton::None;
}

void apply_remote_slots(AppCore& core, RemoteSlots& slots) {
  if (slots.copy) core.copy_to_clipboard(*slots.copy);
  if (slots.cancel) core.request([api = core.api, job_id = *slots.cancel] { return cancel_remote_job(*api, job_id); });
  // Emptied after use, so each copy or cancel acts only once.
  slots = RemoteSlots{};
}

}  // namespace mireloft::app
