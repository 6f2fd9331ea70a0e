// The desktop on Linux: the XDG folders, the locale, the user's key in the Secret
// Service or a key file, and xdg-open.

#include <fcntl.h>
#include <libsecret/secret.h>
#include <pwd.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <sstream>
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
    // user-dirs.dirs holds shell-style lines such as XDG_DOWNLOAD_DIR="$HOME/Downloads";
    // read only when it is a small regular file, as the program's own files are.
    constexpr std::uint64_t kUserDirsLimit = 64 * 1024;
    auto text = read_file(*config / "user-dirs.dirs", kUserDirsLimit);
    std::istringstream in(text ? *text : std::string());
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
// A user moves between a desktop session and sessions without a session bus, so
// each store adopts the key that the other already holds before a new key is
// made: one key, whichever store answers. Where both already hold different keys
// (a key file made while the keyring could not be reached), the keyring's key
// seals and the key file's key still opens what was sealed with it.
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

// Asks the Secret Service only when a session bus is there to answer: the one the
// session names, or the user's bus in the runtime folder that systemd keeps for
// logins without a desktop (libsecret finds it there by itself). Without either,
// libsecret would try to start a bus of its own.
bool secret_service_reachable() {
  if (env_text("DBUS_SESSION_BUS_ADDRESS")) return true;
  auto runtime = env_text("XDG_RUNTIME_DIR");
  if (!runtime || !fs::path(*runtime).is_absolute()) return false;
  struct stat st {};
  return ::stat((fs::path(*runtime) / "bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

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

enum class KeyFile { Found, Missing, Damaged };

// The key file holds 64 hexadecimal digits and a line break.
constexpr std::uint64_t kKeyFileLimit = 64 * 1024;

KeyFile key_file_load(const fs::path& path, MasterKey& out) {
  auto text = read_file(path, kKeyFileLimit);
  if (!text) return text.error().code == ENOENT ? KeyFile::Missing : KeyFile::Damaged;
  std::string_view hex = *text;
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.remove_suffix(1);
  auto key = decode_key(hex);
  sodium_memzero(text->data(), text->size());
  if (!key) return KeyFile::Damaged;
  out = *key;
  return KeyFile::Found;
}

// Writes `key` as a new key file; when another process made one first, that one
// is the key.
std::optional<MasterKey> key_file_create(const fs::path& path, const MasterKey& key) {
  const fs::path folder = path.parent_path();
  if (!create_folders(folder, 0700)) return std::nullopt;
  // An older folder may have wider rights; a link in its place keeps those of
  // whatever it names.
  (void)set_folder_mode(folder, 0700);
  // The key is whole before it has its name, and it never replaces a key file
  // (nor anything else) that is there. The temporary name is this process's own,
  // so two processes making a key at once each put their own whole file.
  const fs::path tmp = folder / ("master.key." + std::to_string(::getpid()) + ".tmp");
  std::string hex = encode_key(key) + "\n";
  auto written = write_file_new(path, tmp, hex, 0600);
  sodium_memzero(hex.data(), hex.size());
  if (!written) {
    MasterKey theirs{};
    if (written.error().code == EEXIST && key_file_load(path, theirs) == KeyFile::Found) return theirs;
    return std::nullopt;
  }
  return key;
}

// The key that seals, and the one other key that may still open older data.
struct MasterKeys {
  MasterKey key{};
  std::optional<MasterKey> older;
};

MasterKey random_key() {
  MasterKey key{};
  randombytes_buf(key.data(), key.size());
  return key;
}

std::optional<MasterKeys> load_master_keys() {
  auto path = key_file_path();
  MasterKey from_file{};
  const KeyFile file_state = path ? key_file_load(*path, from_file) : KeyFile::Damaged;

  if (secret_service_reachable()) {
    MasterKey from_keyring{};
    switch (secret_service_lookup(from_keyring)) {
      case Lookup::Found: {
        MasterKeys keys{from_keyring, std::nullopt};
        if (file_state == KeyFile::Found && sodium_memcmp(from_file.data(), from_keyring.data(), from_file.size()) != 0)
          keys.older = from_file;
        return keys;
      }
      case Lookup::Missing: {
        // The key file's key moves into the keyring; a new key only when there is none.
        const MasterKey key = file_state == KeyFile::Found ? from_file : random_key();
        if (secret_service_store(key) || file_state == KeyFile::Found) return MasterKeys{key, std::nullopt};
        break;
      }
      case Lookup::Unavailable:
        break;
    }
  }
  switch (file_state) {
    case KeyFile::Found:
      return MasterKeys{from_file, std::nullopt};
    case KeyFile::Damaged:
      return std::nullopt;  // a damaged key file is not silently replaced
    case KeyFile::Missing:
      if (auto key = key_file_create(*path, random_key())) return MasterKeys{*key, std::nullopt};
      return std::nullopt;
  }
  return std::nullopt;
}

// The keys are looked up once per run; every later call uses the cached copy.
struct KeyCache {
  std::mutex mutex;
  std::optional<MasterKeys> keys;
};

KeyCache& key_cache() {
  static KeyCache cache;
  return cache;
}

std::optional<MasterKeys> master_keys() {
  KeyCache& cache = key_cache();
  std::lock_guard lock(cache.mutex);
  if (!cache.keys) {
    if (sodium_init() < 0) return std::nullopt;
    cache.keys = load_master_keys();
  }
  return cache.keys;
}

bool open_with(const MasterKey& key, std::string_view data, std::string_view context, std::string& out) {
  constexpr size_t nonce_len = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  out.assign(data.size() - 1 - nonce_len - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &written, nullptr,
                                                 p + 1 + nonce_len, data.size() - 1 - nonce_len,
                                                 reinterpret_cast<const unsigned char*>(context.data()), context.size(),
                                                 p + 1, key.data()) != 0)
    return false;
  out.resize(static_cast<size_t>(written));
  return true;
}

}  // namespace

std::optional<std::string> protect_for_user(std::string_view data, std::string_view context) {
  auto keys = master_keys();
  if (!keys) return std::nullopt;
  constexpr size_t nonce_len = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  std::string out(1 + nonce_len + data.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  p[0] = kFormatVersion;
  randombytes_buf(p + 1, nonce_len);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      p + 1 + nonce_len, &written, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
      reinterpret_cast<const unsigned char*>(context.data()), context.size(), nullptr, p + 1, keys->key.data());
  out.resize(1 + nonce_len + static_cast<size_t>(written));
  return out;
}

std::optional<std::string> unprotect_for_user(std::string_view data, std::string_view context) {
  constexpr size_t overhead =
      1 + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES;
  if (data.size() < overhead || static_cast<unsigned char>(data[0]) != kFormatVersion) return std::nullopt;
  auto keys = master_keys();
  if (!keys) return std::nullopt;
  std::string out;
  if (open_with(keys->key, data, context, out)) return out;
  if (keys->older && open_with(*keys->older, data, context, out)) return out;
  return std::nullopt;
}

void forget_user_keys() {
  KeyCache& cache = key_cache();
  std::lock_guard lock(cache.mutex);
  if (!cache.keys) return;
  sodium_memzero(cache.keys->key.data(), cache.keys->key.size());
  if (cache.keys->older) sodium_memzero(cache.keys->older->data(), cache.keys->older->size());
  cache.keys.reset();
}

int spawn_program(pid_t& pid, const char* const* argv, const posix_spawn_file_actions_t* actions) {
  posix_spawnattr_t attributes;
  if (const int rc = posix_spawnattr_init(&attributes); rc != 0) return rc;
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int rc = posix_spawnp(&pid, argv[0], actions, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  return rc;
}

bool open_with_default_handler(const std::string& target) {
  // xdg-open takes the target as one argument; no shell ever sees it.
  pid_t pid = 0;
  const char* argv[] = {"xdg-open", target.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = spawn_program(pid, argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // Reap it on a detached waiter so no zombie stays behind.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace mireloft::platform
