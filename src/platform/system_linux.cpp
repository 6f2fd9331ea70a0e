#include <fcntl.h>
#include <libsecret/secret.h>
#include <pwd.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <span>
#include <thread>

#include "platform/file.h"
#include "platform/system.h"

extern char** environ;

namespace mireloft::platform {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// The folder an XDG variable names when it is an absolute path, else `fallback` under home.
std::optional<fs::path> xdg_folder(const char* variable, const char* fallback) {
  if (auto v = env_text(variable); v && fs::path(*v).is_absolute()) return fs::path(*v);
  if (auto home = profile_folder()) return *home / fallback;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> profile_folder() {
  if (auto home = env_text("HOME")) return fs::path(*home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0')
    return fs::path(pw->pw_dir);
  return std::nullopt;
}

std::optional<fs::path> settings_home() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

std::optional<fs::path> downloads_folder() {
  auto home = profile_folder();
  if (auto config = settings_home()) {
    // user-dirs.dirs holds shell-style lines such as XDG_DOWNLOAD_DIR="$HOME/Downloads".
    std::ifstream in(*config / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
      constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
      if (line.rfind(key, 0) != 0) continue;
      std::string value = line.substr(key.size());
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (value.rfind("$HOME", 0) == 0) {
        if (!home) break;
        value = home->string() + value.substr(5);
      }
      if (!value.empty() && fs::path(value).is_absolute()) return fs::path(value);
    }
  }
  if (home) return *home / "Downloads";
  return std::nullopt;
}

std::string user_locale_name() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto v = env_text(name);
    if (!v) continue;
    std::string s = *v;
    if (auto at = s.find('@'); at != std::string::npos) s.erase(at);
    if (auto dot = s.find('.'); dot != std::string::npos) s.erase(dot);
    if (s == "C" || s == "POSIX") return {};
    return s;
  }
  return {};
}

// ---- Data protection -------------------------------------------------------
//
// A random 32-byte master key per user encrypts with XChaCha20-Poly1305; the
// caller's context text is the additional data. The key lives in the desktop's
// Secret Service when one answers, else in a key file of mode 0600 in a folder of
// mode 0700 under the user's data home, away from the settings folder, so a copied
// settings folder cannot be opened elsewhere.
//
// Layout of protected data: one version byte (1), the 24-byte nonce, then the
// ciphertext with its 16-byte tag.

namespace {

constexpr unsigned char kFormatVersion = 1;
using MasterKey = std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_KEYBYTES>;

const SecretSchema* key_schema() {
  static const SecretSchema schema = {"org.mireloft.MasterKey",
                                      SECRET_SCHEMA_NONE,
                                      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

std::optional<MasterKey> decode_key(std::string_view hex) {
  MasterKey key{};
  size_t len = 0;
  if (sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &len, nullptr) != 0 || len != key.size())
    return std::nullopt;
  return key;
}

std::string encode_key(const MasterKey& key) {
  std::array<char, crypto_aead_xchacha20poly1305_ietf_KEYBYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), key.data(), key.size());
  return std::string(hex.data());
}

// Asks the Secret Service only when a session bus is there to answer; without one
// libsecret would try to start a bus of its own.
bool secret_service_reachable() { return env_text("DBUS_SESSION_BUS_ADDRESS").has_value(); }

enum class Lookup { Found, Missing, Unavailable };

Lookup secret_service_lookup(MasterKey& out) {
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(key_schema(), nullptr, &error, "purpose", "data-protection", nullptr);
  if (error != nullptr) {
    g_error_free(error);
    return Lookup::Unavailable;
  }
  if (value == nullptr) return Lookup::Missing;
  auto key = decode_key(value);
  secret_password_free(value);
  if (!key) return Lookup::Unavailable;
  out = *key;
  return Lookup::Found;
}

bool secret_service_store(const MasterKey& key) {
  GError* error = nullptr;
  std::string hex = encode_key(key);
  gboolean ok = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, "Mireloft data protection key",
                                           hex.c_str(), nullptr, &error, "purpose", "data-protection", nullptr);
  sodium_memzero(hex.data(), hex.size());
  if (error != nullptr) {
    g_error_free(error);
    return false;
  }
  return ok != 0;
}

std::optional<fs::path> key_file_path() {
  auto base = xdg_folder("XDG_DATA_HOME", ".local/share");
  if (!base) return std::nullopt;
  return *base / "mireloft-keys" / "master.key";
}

std::optional<MasterKey> key_file_load_or_create() {
  auto path = key_file_path();
  if (!path) return std::nullopt;
  if (auto text = read_file(*path)) {
    std::string_view hex = *text;
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.remove_suffix(1);
    return decode_key(hex);  // a damaged key file is not silently replaced
  }
  if (!create_folders(path->parent_path(), 0700)) return std::nullopt;
  ::chmod(path->parent_path().c_str(), 0700);
  MasterKey key{};
  randombytes_buf(key.data(), key.size());
  auto file = File::open(*path, OpenMode::CreateNew, 0600);
  if (!file) {
    // Another process made it first: use that one.
    if (auto text = read_file(*path)) return decode_key(*text);
    return std::nullopt;
  }
  std::string hex = encode_key(key) + "\n";
  auto bytes = std::as_bytes(std::span(hex.data(), hex.size()));
  auto n = file->write_at(bytes, 0);
  bool ok = n && *n == bytes.size() && file->flush();
  sodium_memzero(hex.data(), hex.size());
  if (!ok) {
    file->close();
    ::unlink(path->c_str());
    return std::nullopt;
  }
  return key;
}

std::optional<MasterKey> load_master_key() {
  if (secret_service_reachable()) {
    MasterKey key{};
    switch (secret_service_lookup(key)) {
      case Lookup::Found:
        return key;
      case Lookup::Missing:
        randombytes_buf(key.data(), key.size());
        if (secret_service_store(key)) return key;
        break;
      case Lookup::Unavailable:
        break;
    }
  }
  return key_file_load_or_create();
}

// The key is looked up once per run; every later call uses the cached copy.
std::optional<MasterKey> master_key() {
  static std::mutex mutex;
  static std::optional<MasterKey> cached;
  std::lock_guard lock(mutex);
  if (!cached) {
    if (sodium_init() < 0) return std::nullopt;
    cached = load_master_key();
  }
  return cached;
}

}  // namespace

std::optional<std::string> protect_for_user(std::string_view data, std::string_view context) {
  auto key = master_key();
  if (!key) return std::nullopt;
  constexpr size_t nonce_len = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  std::string out(1 + nonce_len + data.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  p[0] = kFormatVersion;
  randombytes_buf(p + 1, nonce_len);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      p + 1 + nonce_len, &written, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
      reinterpret_cast<const unsigned char*>(context.data()), context.size(), nullptr, p + 1, key->data());
  out.resize(1 + nonce_len + static_cast<size_t>(written));
  return out;
}

std::optional<std::string> unprotect_for_user(std::string_view data, std::string_view context) {
  constexpr size_t nonce_len = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  constexpr size_t overhead = 1 + nonce_len + crypto_aead_xchacha20poly1305_ietf_ABYTES;
  if (data.size() < overhead || static_cast<unsigned char>(data[0]) != kFormatVersion) return std::nullopt;
  auto key = master_key();
  if (!key) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::string out(data.size() - overhead, '\0');
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &written, nullptr,
                                                 p + 1 + nonce_len, data.size() - 1 - nonce_len,
                                                 reinterpret_cast<const unsigned char*>(context.data()), context.size(),
                                                 p + 1, key->data()) != 0)
    return std::nullopt;
  out.resize(static_cast<size_t>(written));
  return out;
}

bool open_with_default_handler(const std::string& target) {
  // xdg-open takes the target as one argument; no shell ever sees it.
  pid_t pid = 0;
  const char* argv[] = {"xdg-open", target.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // Reap it on a detached waiter so no zombie stays behind.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace mireloft::platform
