#include "config/local_state.h"

#include <cstdlib>

#include "platform/file.h"
#include "platform/system.h"
#include "util/text.h"

namespace mireloft {

namespace fs = std::filesystem;

fs::path data_dir() {
  fs::path base = platform::settings_home().value_or(fs::path("."));
  fs::path dir = base / "Mireloft";
  (void)platform::create_folders(dir, 0700);
  return dir;
}

std::optional<std::string> protect_data(std::string_view bytes) {
  return platform::protect_for_user(bytes, kAppEntropy);
}

std::optional<std::string> unprotect_data(std::string_view bytes) {
  return platform::unprotect_for_user(bytes, kAppEntropy);
}

std::optional<std::string> load_session() {
  auto bytes = platform::read_file(data_dir() / "session.bin", kSessionFileLimit);
  if (!bytes) return std::nullopt;
  auto token = unprotect_data(*bytes);
  if (!token || token->empty() || !is_valid_utf8(*token)) return std::nullopt;
  return token;
}

void save_session(std::string_view token) {
  auto bytes = protect_data(token);
  if (!bytes) return;
  // The file holds a secret: only its owner may read it. It is always a new
  // file, so neither the rights of an older one nor a link put in its place
  // decide where the secret goes or who may read it.
  const fs::path dir = data_dir();
  (void)platform::write_file_replacing(dir / "session.bin", dir / "session.bin.tmp", *bytes, 0600);
}

void delete_session() {
  std::error_code ec;
  fs::remove(data_dir() / "session.bin", ec);
}

std::string system_language() { return platform::user_locale_name(); }

std::string api_base_url() {
  if (const char* v = std::getenv("MIRELOFT_API")) {
    std::string_view value(v);
    if (is_valid_utf8(value) && value.substr(0, 4) == "http") return std::string(value);
  }
  return std::string(kBuiltInBaseUrl);
}

}  // namespace mireloft
