#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "util/result.h"

namespace mireloft {

// The suffix the download engine puts after a file's name for its progress
// file (".mlpart" then ".json"); names are cut so that they still fit with it.
inline constexpr std::string_view kLongestEngineSuffix = ".mlpart.json";
// The longest file name (in bytes) the file systems we run on accept.
inline constexpr std::size_t kMaxNameBytes = 255;

// Stem and extension of a name's last component: the extension follows the last
// full stop; ".profile", ".." and names without a full stop have none.
struct NameParts {
  std::string stem;
  std::optional<std::string> extension;
};
NameParts split_extension(std::string_view name);

// A name that is safe to create on Windows and Linux: never empty, no separators,
// no reserved device name, at most 180 characters and short enough in bytes
// that the engine's longest suffix still fits.
std::string sanitize_file_name(std::string_view name);
// Places a remote relative path under `folder`; the result never leaves it.
std::filesystem::path safe_join(const std::filesystem::path& folder, std::string_view relative);
// The folder for a remote relative folder path under `folder`: `safe_join`'s
// place, except that a component taken by something other than a folder (a
// file, a broken link) becomes the first of "name (1)", "name (2)"... up to
// "name (9999)" that is a folder or free (a folder's name keeps no extension
// apart). So a folder never goes where a file is, and every file of one remote
// folder comes to the same folder while what is on disk stays. Looks at the
// disk: a metadata query or two per component up to the first free one. When
// every candidate is taken the component stays as it is.
std::filesystem::path safe_join_folder(const std::filesystem::path& folder, std::string_view relative);
// The first free name among path, "stem (n).ext" / "stem (n)" for n = 1..9999;
// the wished-for path itself when all are taken (callers must not overwrite with it).
std::filesystem::path unique_path(const std::filesystem::path& wished);
// Keeps a file that cannot be used aside: renames whatever is at `path` (a file,
// a folder, a link, a FIFO; it is never opened) to `wished`, or to the first free
// name `unique_path` makes of it, never replacing anything. The name it went to.
Result<std::filesystem::path, platform::IoError> keep_aside(const std::filesystem::path& path,
                                                            const std::filesystem::path& wished);
// Keeps a file of the program's own that cannot be read aside (`keep_aside`) and
// says so on stderr: where it went and what starts afresh (`fresh_start`, say "the
// settings start from the defaults"), or that it stays where it is and will not be
// saved over. `problem`, when given, tells why it cannot be read. True when it moved.
bool keep_damaged_file(const std::filesystem::path& path, const std::filesystem::path& wished, std::string_view problem,
                       std::string_view fresh_start);
// The content type for a file name, by its lower-cased extension.
const char* mime_for_name(std::string_view name);

}  // namespace mireloft
