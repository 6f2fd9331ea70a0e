#include "config/config.h"

#include <optional>

#include "config/local_state.h"
#include "platform/file.h"
#include "platform/system.h"
#include "util/json.h"

namespace mireloft {

namespace fs = std::filesystem;

Config Config::defaults() {
  Config c;
  fs::path base = platform::downloads_folder().value_or(platform::profile_folder().value_or(fs::path(".")));
  c.download_dir = base / "Mireloft";
  return c;
}

std::string config_to_json(const Config& c) {
  OrderedJson j;
  j["download_dir"] = c.download_dir.string();
  j["max_downloads"] = c.max_downloads;
  j["connections"] = c.connections;
  j["max_uploads"] = c.max_uploads;
  j["parallel_parts"] = c.parallel_parts;
  j["lang"] = c.lang;
  j["theme"] = c.theme;
  j["upload_public"] = c.upload_public;
  j["remember"] = c.remember;
  j["last_username"] = c.last_username;
  j["skipped_version"] = c.skipped_version;
  try {
    return j.dump(2, ' ', false, OrderedJson::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

Config config_from_json(std::string_view text) {
  auto parsed = parse_json_strict(text, 1);
  if (!parsed || !parsed->is_object()) return Config::defaults();
  const Json& j = *parsed;
  Config c = Config::defaults();
  bool ok = true;
  // A missing key keeps its default; a present one must have the right kind.
  auto field = [&](const char* key, auto& out, auto reader) {
    if (const Json* v = json_member(j, key)) ok = ok && reader(v, out);
  };
  std::string dir;
  bool have_dir = j.contains("download_dir");
  field("download_dir", dir, read_json_text);
  field("max_downloads", c.max_downloads, read_json_u64);
  field("connections", c.connections, read_json_u64);
  field("max_uploads", c.max_uploads, read_json_u64);
  field("parallel_parts", c.parallel_parts, read_json_u64);
  field("lang", c.lang, read_json_text);
  field("theme", c.theme, read_json_text);
  field("upload_public", c.upload_public, read_json_flag);
  field("remember", c.remember, read_json_flag);
  field("last_username", c.last_username, read_json_text);
  field("skipped_version", c.skipped_version, read_json_text);
  if (!ok) return Config::defaults();
  if (have_dir) c.download_dir = dir;
  return c;
}

Config load_config() {
  auto text = platform::read_file(data_dir() / "config.json");
  if (!text) return Config::defaults();
  return config_from_json(*text);
}

void save_config(const Config& config) {
  std::string text = config_to_json(config);
  if (text.empty()) return;
  const fs::path dir = data_dir();
  // A crash in the middle of the write leaves the old file, never half of one.
  (void)platform::write_file_replacing(dir / "config.json", dir / "config.json.tmp", text);
}

}  // namespace mireloft
