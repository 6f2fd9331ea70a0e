#pragma once

// The facts the program keeps on this machine outside config.json: the data
// folder, the remembered sign-in token, the service address and the language.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mireloft {

// The fixed text every protect and unprotect call of the program passes along.
inline constexpr std::string_view kAppEntropy = "Mireloft-session-v1-2024";
static_assert(kAppEntropy.size() == 24);

// The base address used when MIRELOFT_API does not name another.
#ifndef MIRELOFT_DEFAULT_API
#define MIRELOFT_DEFAULT_API "https://mireloft.com"
#endif
inline constexpr std::string_view kBuiltInBaseUrl = MIRELOFT_DEFAULT_API;

// The data folder (the settings home joined with "Mireloft", or "./Mireloft"),
// created with its parents on every call; creation errors are ignored.
std::filesystem::path data_dir();

// The longest session.bin that is read: a protected token is far shorter.
inline constexpr std::uint64_t kSessionFileLimit = std::uint64_t{1} << 20;

// The stored token; none when session.bin is missing, not a regular file, too
// long or cannot be opened.
std::optional<std::string> load_session();
void save_session(std::string_view token);
void delete_session();

// Protection of secrets for the current user; none on failure.
std::optional<std::string> protect_data(std::string_view bytes);
std::optional<std::string> unprotect_data(std::string_view bytes);

// The locale name of the user's language, or the empty text.
std::string system_language();
// MIRELOFT_API when it is UTF-8 text beginning with "http", else the built-in address.
std::string api_base_url();

}  // namespace mireloft
