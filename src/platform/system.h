#pragma once

// What the program asks of the desktop it runs on: the user's folders, the
// user's language, and data protection tied to the current user.

#include <spawn.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mireloft::platform {

// The per-user folder for application settings (XDG_CONFIG_HOME, else ~/.config);
// none when no home is known.
std::optional<std::filesystem::path> settings_home();
// The user's Downloads folder (XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads).
std::optional<std::filesystem::path> downloads_folder();
// The user's home folder.
std::optional<std::filesystem::path> profile_folder();

// The locale name of the user's interface language, such as "en_US" or "pt_BR";
// the empty text when none is set (or it is "C" or "POSIX").
std::string user_locale_name();

// Authenticated encryption of `data` under a secret key of the current user;
// `context` must be given again to open it. None when no key can be had.
std::optional<std::string> protect_for_user(std::string_view data, std::string_view context);
// Opens what protect_for_user made; none for tampered, foreign or truncated data.
std::optional<std::string> unprotect_for_user(std::string_view data, std::string_view context);
// The keys are looked up once and kept for the rest of the run; this drops
// them, so that the next call looks them up again (tests that change the
// user's folders and session bus between cases).
void forget_user_keys();

// Opens a web address or a folder with the desktop's default handler, without a shell.
bool open_with_default_handler(const std::string& target);

// Starts the program `argv[0]`, looked up on PATH, with `actions` on its files and
// this process's environment, blocking none of the signals that the program's own
// threads block. 0 when it started (its id in `pid`), else the error number.
int spawn_program(pid_t& pid, const char* const* argv, const posix_spawn_file_actions_t* actions);

}  // namespace mireloft::platform
