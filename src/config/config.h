#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mireloft {

// The user's settings, stored as config.json in the data folder with the keys
// in the order of the fields.
struct Config {
  std::filesystem::path download_dir;
  std::uint64_t max_downloads = 3;
  std::uint64_t connections = 8;
  std::uint64_t max_uploads = 2;
  std::uint64_t parallel_parts = 4;
  std::string lang = "system";
  std::string theme = "system";
  bool upload_public = true;
  bool remember = true;
  std::string last_username;
  std::string skipped_version;

  // The defaults; the download folder is taken from the desktop anew on each call.
  static Config defaults();
  bool operator==(const Config&) const = default;
};

// config.json as text: pretty, two-blank indent, no line break at the end;
// empty when the record cannot be written (a folder that is not UTF-8).
std::string config_to_json(const Config& config);
// The record in `text`; none on any error (keys missing from it take their defaults).
std::optional<Config> parse_config(std::string_view text);
// The record in `text`, or the defaults whole on any error.
Config config_from_json(std::string_view text);

// The longest config.json that is read; the record needs a few hundred bytes.
inline constexpr std::uint64_t kConfigFileLimit = std::uint64_t{1} << 20;

// Reads config.json; never fails. A file there that cannot be read as settings
// (not a regular file, longer than the limit, not the record) is kept aside as
// "config.json.bad" (or a free name like it) and the defaults are returned.
Config load_config();
// Writes config.json through a temporary file and a rename; errors are ignored.
// A damaged file found there is kept aside first; when that fails, nothing is
// written over it.
void save_config(const Config& config);

}  // namespace mireloft
