#pragma once

// The application state of the running client: the core state that every screen
// and page shares, the state of each page and form, and the bookkeeping of the frame
// logic; and the operations that reach across pages: the switch to the main screen
// at a sign-in, the sign-out and an ended session. The GUI thread owns it for the
// whole run.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "app/login/login_form.h"
#include "app/pages/downloads/downloads_view.h"
#include "app/pages/files/files_view.h"
#include "app/pages/remote/remote_view.h"
#include "app/pages/uploads/uploads_view.h"
#include "app/state/aggregates.h"
#include "app/state/core.h"
#include "app/state/jobs.h"
#include "fx/fx.h"

namespace mireloft::app {

inline constexpr std::size_t kSpeedHistory = 90;

class ClientApp : public AppCore {
 public:
  // Builds the state from what start-up made; with a stored token the account
  // request starts and the screen is Connecting, else Login; a silent update check
  // always starts.
  static std::unique_ptr<ClientApp> create(AppDeps deps);

  // ---- the pages' and forms' states
  LoginForm login_form;
  DownloadsView downloads_view;
  UploadsView uploads_view;
  FilesView files_view;
  RemoteView remote_view;
  std::shared_ptr<RemoteWatch> remote_watch;  // the remote jobs this session's poller follows

  // ---- the frame logic's bookkeeping
  // Both task lists as this frame read them (once, at its start): the sidebar, the
  // pages and the frame logic take their counts, sums and rows from here.
  Transfers transfers;
  // The readings the last completion check went through: a task that was done in
  // them, at its place in the same list, has been announced already.
  Transfers announced;
  std::deque<std::pair<double, double>> speed_history;  // download, upload; the newest last
  Fx fx;
  std::unordered_set<std::uint64_t> reported_downloads;
  std::unordered_set<std::uint64_t> reported_uploads;
  Instant last_sample_at;
  std::uint64_t download_batch = 0;
  std::uint64_t upload_batch = 0;
  std::uint64_t seen_upload_count = 0;

  // ---- across pages
  // True when the error ended the session (an unauthorized answer).
  bool handle_api_error(const ApiError& error);
  // Ends the session: from here on no answer to a request made before counts, and
  // the remote jobs are followed no more (their rows end as failed).
  void sign_out(std::optional<std::string> message);
  // Starts the account's session on the main screen: My files afresh (its listing
  // asked for at once when it shows), and the account's folder tree.
  void apply_login(User account);

 private:
  explicit ClientApp(AppDeps& deps) : AppCore(deps) {}
};

}  // namespace mireloft::app
