#include "config/config.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "config/local_state.h"
#include "platform/file.h"
#include "platform/system.h"
#include "util/file_names.h"
#include "util/json.h"

namespace mireloft {

namespace fs = std::filesystem;

Config Config::defaults() {
  Config c;
  fs::path base = platform::downloads_folder().value_or(platform::profile_folder().value_or(fs::path(".")));
  c.download_dir = base / "Mireloft";
  return c;
}

namespace {

// The keys of config.json after "download_dir" (a path, handled beside them), in the
// order they are written, each with its field.
template <class C, class F>
void each_field(C& c, F&& f) {
  f("max_downloads", c.max_downloads);
  f("connections", c.connections);
  f("max_uploads", c.max_uploads);
  f("parallel_parts", c.parallel_parts);
  f("lang", c.lang);
  f("theme", c.theme);
  f("upload_public", c.upload_public);
  f("remember", c.remember);
  f("last_username", c.last_username);
  f("skipped_version", c.skipped_version);
}

bool read_json_field(const Json* value, std::string& out) { return read_json_text(value, out); }
bool read_json_field(const Json* value, std::uint64_t& out) { return read_json_u64(value, out); }
bool read_json_field(const Json* value, bool& out) { return read_json_flag(value, out); }

}  // namespace

std::string config_to_json(const Config& c) {
  OrderedJson j;
  j["download_dir"] = c.download_dir.string();
  each_field(c, [&](const char* key, const auto& value) { j[key] = value; });
  try {
    return j.dump(2, ' ', false, OrderedJson::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

std::optional<Config> parse_config(std::string_view text) {
  auto parsed = parse_json_strict(text, 1);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& j = *parsed;
  Config c = Config::defaults();
  bool ok = true;
  // A missing key keeps its default; a present one must have the right kind.
  auto field = [&](const char* key, auto& out) {
    if (const Json* v = json_member(j, key)) ok = ok && read_json_field(v, out);
  };
  std::string dir;
  const bool have_dir = j.contains("download_dir");
  field("download_dir", dir);
  each_field(c, field);
  if (!ok) return std::nullopt;
  if (have_dir) c.download_dir = dir;
  return c;
}

Config config_from_json(std::string_view text) { return parse_config(text).value_or(Config::defaults()); }

namespace {

// What lies at config.json.
struct ConfigFile {
  enum class State : std::uint8_t { Missing, Read, Damaged };
  State state = State::Missing;
  Config config;
  std::string problem;  // why a damaged file cannot be read
};

ConfigFile read_config_file(const fs::path& file) {
  auto text = platform::read_file(file, kConfigFileLimit);
  if (!text) {
    if (text.error().code == ENOENT) return {};
    return {ConfigFile::State::Damaged, {}, text.error().message};
  }
  // Nothing in it that could be lost.
  if (text->find_first_not_of(" \t\r\n") == std::string::npos) return {};
  auto config = parse_config(*text);
  if (!config) return {ConfigFile::State::Damaged, {}, "not a settings file"};
  return {ConfigFile::State::Read, std::move(*config), {}};
}

// Moves a damaged config.json to a free "config.json.bad" name, so that the
// settings written next never destroy what the user may still want from it.
bool keep_damaged_config(const fs::path& file, const std::string& problem) {
  fs::path wished = file;
  wished += ".bad";
  return keep_damaged_file(file, wished, problem, "the settings start from the defaults");
}

}  // namespace

Config load_config() {
  const fs::path file = data_dir() / "config.json";
  ConfigFile found = read_config_file(file);
  switch (found.state) {
    case ConfigFile::State::Read:
      return std::move(found.config);
    case ConfigFile::State::Damaged:
      (void)keep_damaged_config(file, found.problem);
      break;
    case ConfigFile::State::Missing:
      break;
  }
  return Config::defaults();
}

void save_config(const Config& config) {
  std::string text = config_to_json(config);
  if (text.empty()) return;
  const fs::path dir = data_dir();
  const fs::path file = dir / "config.json";
  // A file damaged since it was read (or one that could not be kept aside then)
  // goes aside first; one that cannot is never written over.
  if (ConfigFile found = read_config_file(file);
      found.state == ConfigFile::State::Damaged && !keep_damaged_config(file, found.problem))
    return;
  // A crash in the middle of the write leaves the old file, never half of one.
  (void)platform::write_file_replacing(file, dir / "config.json.tmp", text);
}

}  // namespace mireloft
