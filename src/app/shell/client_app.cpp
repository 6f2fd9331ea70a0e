#include "app/shell/client_app.h"

#include "app/pages/files/files_page.h"
#include "app/pages/remote/remote_page.h"
#include "app/pages/uploads/uploads_page.h"
#include "app/state/jobs.h"
#include "config/local_state.h"
#include "download/manager.h"
#include "i18n/strings.h"
#include "theme/kit.h"
#include "upload/manager.h"

namespace mireloft::app {

std::unique_ptr<ClientApp> ClientApp::create(AppDeps deps) {
  const std::optional<std::string> session = std::move(deps.session);
  const std::uint64_t fx_seed = deps.fx_seed;
  std::unique_ptr<ClientApp> app(new ClientApp(deps));
  ClientApp& a = *app;
  a.strings = &strings_for(resolve_language(a.config.lang));
  const Instant start = a.now();
  a.login_form.username = a.config.last_username;
  a.uploads_view.target_label = std::string(a.strings->up_root);
  a.speed_history.assign(kSpeedHistory, {0.0, 0.0});
  a.last_sample_at = start;
  a.entered_at = start;
  // The generator's seed always has its lowest bit set, so it is never zero.
  a.fx = Fx([&a, start] { return seconds_since(start, a.now()); }, fx_seed | 1u);
  a.host().set_theme(theme_choice_from_setting(a.config.theme));
  for (const auto& t : a.downloads->snapshot())
    if (t->state() == download::TaskState::Done) a.reported_downloads.insert(t->uid);
  for (const auto& t : a.uploads->snapshot())
    if (t->state() == upload::TaskState::Done) a.reported_uploads.insert(t->uid);
  if (session) {
    a.api->set_token(*session);
    a.screen = Screen::connecting();
    a.refresh_account();
  }
  a.request([api = a.api] { return update_check_job(*api, false); },
            [](ApiError e) {
              return event::Version{err(std::move(e)), false};
            });
  return app;
}

bool ClientApp::handle_api_error(const ApiError& error) {
  if (error.kind != ApiError::Kind::Unauthorized) return false;
  // Already signed out (a late answer to a request of the ended session): the
  // sign-in form the user may be typing in stays as it is.
  if (screen.kind == Screen::Kind::Login) return true;
  sign_out(std::string(strings->session_ended));
  return true;
}

void ClientApp::sign_out(std::optional<std::string> message) {
  // Answers still on their way belong to the ended session: they are dropped, so
  // nothing waits for them any more, and its poller stops before its next poll.
  begin_session();
  downloads_view.busy = false;
  remote_view.busy = false;
  for (RemoteJobRow& row : remote_view.jobs) end_remote_row(row, std::string(strings->session_ended));
  delete_session();
  api->set_token(std::nullopt);
  downloads->pause_all();
  uploads->pause_all();
  uploads->clear_folder_cache();
  user = User{};
  login_form.username = config.last_username;
  login_form.password.clear();
  login_form.code.clear();
  login_form.challenge.reset();
  login_form.error = std::move(message);
  login_form.busy = false;
  login_form.password_shown = false;
  // The next account must not inherit this one's upload folder.
  set_upload_destination(*this, uploads_view, std::nullopt);
  screen = Screen::login();
}

void ClientApp::apply_login(User account) {
  // A new session: answers to requests made before it (by another account, or
  // before a sign-out) are dropped.
  begin_session();
  entered_at = now();
  user = std::move(account);
  screen = Screen::main();
  // The generation keeps rising across sessions as well.
  const std::uint64_t generation = files_view.generation;
  files_view = FilesView{};
  files_view.generation = generation + 1;
  // The pickers must never offer the folders of the account signed in before.
  folders.clear();
  load_folders();
  if (tab == Tab::Files) load_files(*this, files_view);
}

}  // namespace mireloft::app
