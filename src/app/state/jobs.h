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
event::Folders folder_tree_job(const ApiClient& api);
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
event::RemoteStarted remote_upload_job(const ApiClient& api, const std::vector<std::string>& addresses,
                                       std::optional<std::int64_t> folder);

inline constexpr std::chrono::seconds kPollInterval{2};
inline constexpr std::chrono::hours kPollLifetime{24};
inline constexpr int kPollMaxFailures = 30;

// Follows one remote-upload job: a poll every 2 s, `send` after each successful
// one; ends on a final state ("done", "error", "unknown", "cancelled"), after 24 h,
// after more than 30 failed polls in a row, or when `send` returns false (the
// program is ending).
void poll_remote_progress(const ApiClient& api, const std::string& job_id, const PollerClock& clock,
                          const std::function<bool(event::RemotePolled)>& send);

// True for the states that end a remote-upload job.
bool remote_state_is_final(std::string_view state);

}  // namespace mireloft::app
