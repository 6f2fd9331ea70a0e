#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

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
// The record in `text`, or the defaults whole on any error.
Config config_from_json(std::string_view text);

// Reads config.json; never fails.
Config load_config();
// Writes config.json through a temporary file and a rename; errors are ignored.
void save_config(const Config& config);

}  // namespace mireloft
