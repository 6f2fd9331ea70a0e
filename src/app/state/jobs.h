#pragma once

// The work of the request threads: one service operation (or a few, for the jobs
// that add links) and the event that reports it. The functions here block on the
// network and run only on request threads, which the pages and the shell start
// through `AppCore::request`.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_client.h"
#include "app/state/events.h"
#include "app/state/forward.h"
#include "app/state/host.h"

namespace mireloft::app {

event::Account account_job(const ApiClient& api);
event::Version update_check_job(const ApiClient& api, bool manual);
event::Files file_list_job(const ApiClient& api, std::optional<std::int64_t> folder, const std::string& search,
                           std::uint64_t generation, std::uint64_t page, bool trash);
event::Folders folder_tree_job(const ApiClient& api, std::uint64_t generation);
event::SignIn login_job(const ApiClient& api, const std::string& username, const std::string& password);
event::SignIn two_factor_job(const ApiClient& api, const std::string& challenge, const std::string& code);
// What the user reads for a refusal of the download engine: the folder that is not
// UTF-8 text in the user's language, any other refusal as the engine words it.
std::string engine_refusal_text(std::string_view engine_text, const Strings& texts);
// Each link in turn; a failed link becomes a note, an unauthorized answer stops the work.
event::LinksAdded add_links_job(download::DownloadManager& downloads, const std::vector<std::string>& links,
                                const std::filesystem::path& dest, const Strings& texts);
// Each folder in turn; the last failure is kept; one notice for the whole selection.
event::ActionDone download_folders_job(download::DownloadManager& downloads, const std::vector<std::string>& ids,
                                       const std::filesystem::path& dest, const Strings& texts);
event::ActionDone restore_job(const ApiClient& api, const std::vector<std::int64_t>& ids);
event::ActionDone rename_job(const ApiClient& api, const Entry& entry, const std::string& name);
event::ActionDone delete_job(const ApiClient& api, const std::vector<std::int64_t>& ids, bool permanent);
event::ActionDone new_folder_job(const ApiClient& api, const std::string& name, std::optional<std::int64_t> parent);
event::ActionDone cancel_remote_job(const ApiClient& api, const std::string& job_id);
// The service's answer for each address sent: an answer that lists more jobs
// than addresses were sent is cut to that number.
event::RemoteStarted remote_upload_job(const ApiClient& api, const std::vector<std::string>& addresses,
                                       std::optional<std::int64_t> folder);

inline constexpr std::chrono::seconds kPollInterval{2};
inline constexpr std::chrono::hours kPollLifetime{24};
inline constexpr int kPollMaxFailures = 30;

// The remote-upload jobs of one session that its poller follows. The GUI thread
// adds jobs; the poller, one request job for all of them, takes them in turn.
class RemoteWatch {
 public:
  explicit RemoteWatch(std::uint64_t session) : session_(session) {}
  std::uint64_t session() const { return session_; }
  // Adds jobs to follow; true when no poller runs for the watch (the caller
  // starts one).
  bool add(std::vector<std::string> job_ids);
  // The poller's side: the jobs added since the last call. With `idle` (the
  // poller follows none) and nothing added, the watch is left without a poller
  // and the poller must end.
  std::vector<std::string> take(bool idle);
  // The poller could not be started: the jobs it was to take, given up.
  std::vector<std::string> abandon();

 private:
  std::mutex mutex_;
  std::vector<std::string> added_;
  bool polling_ = false;
  const std::uint64_t session_;
};

// What the poller reports to, and asks whether to go on.
struct RemotePollSink {
  // False once the poller must stop at once (its session ended, the program is
  // ending): no further poll is made.
  std::function<bool()> current;
  // After each successful poll; false when the program is ending.
  std::function<bool(event::RemotePolled)> polled;
  // For a job that is no longer followed, with the reason; false when the
  // program is ending.
  std::function<bool(event::RemoteEnded)> ended;
};

// Follows the jobs of `watch` until none is left: each pass waits 2 s, then polls
// every job in turn and reports each successful poll. A job ends on a final state
// ("done", "error", "unknown", "cancelled"); it is given up, with the reason,
// after 24 h or after more than 30 failed polls in a row.
void poll_remote_jobs(const ApiClient& api, RemoteWatch& watch, const PollerClock& clock, const RemotePollSink& sink);

// True for the states that end a remote-upload job.
bool remote_state_is_final(std::string_view state);

}  // namespace mireloft::app
