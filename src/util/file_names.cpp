/*
 * Turns names and relative paths from remote sources into local names and paths that stay under a
 * chosen folder, finds free names beside taken ones, moves unreadable files aside, and maps
 * extensions to content types. sanitize_file_name cleans each component that safe_join and
 * safe_join_folder append. unique_path supplies the free names that keep_aside renames to through
 * rename_no_replace, and keep_damaged_file reports where the file went, or that it could not move,
 * on stderr. The disk is only looked at through lstat and stat.
 */
#include "util/file_names.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "util/text.h"

namespace mireloft {

namespace fs = std::filesystem;

NameParts split_extension(std::string_view name) {
  if (auto slash = name.find_last_of('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
  // Without this, rfind would find the second dot and give stem "." with an empty extension.
  if (name == "..") return {std::string(name), std::nullopt};
  auto dot = name.rfind('.');
  // A dot at 0 is a hidden name such as ".profile", so it has no extension; "a/b.tar.gz" gives
  // stem "b.tar" and extension "gz".
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), std::nullopt};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

namespace {

// Only the part before the first dot counts, so "com1.txt" gives "COM1", which is reserved, while
// "console" is not.
bool is_reserved_device_name(const std::vector<char32_t>& chars) {
  std::string head;
  for (char32_t c : chars) {
    if (c == U'.') break;
    // A non-ASCII character before the dot can never form a device name, and stopping here also
    // keeps the char cast below lossless.
    if (c >= 0x80) return false;
    head.push_back(static_cast<char>(c));
  }
  head = ascii_upper(head);
  if (head == "CON" || head == "PRN" || head == "AUX" || head == "NUL") return true;
  return head.size() == 4 && (head.rfind("COM", 0) == 0 || head.rfind("LPT", 0) == 0) && head[3] >= '0' &&
         head[3] <= '9';
}

// Cuts `text` to at most `max_bytes` bytes of UTF-8 without splitting a character.
std::string cut_utf8(const std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string sanitize_file_name(std::string_view name) {
  std::vector<char32_t> chars = decode_utf8(name);
  for (char32_t& c : chars) {
    switch (c) {
      case U'"':
      case U'*':
      case U'/':
      case U':':
      case U'<':
      case U'>':
      case U'?':
      case U'\\':
      case U'|':
        c = U'_';
        break;
      default:
        // Control characters below 32 also become "_".
        if (c < 32) c = U'_';
    }
  }
  while (!chars.empty() && (chars.back() == U'.' || chars.back() == U' ')) chars.pop_back();
  std::size_t lead = 0;
  while (lead < chars.size() && is_unicode_white_space(chars[lead])) ++lead;
  chars.erase(chars.begin(), chars.begin() + static_cast<std::ptrdiff_t>(lead));
  // A name made only of dots, spaces or leading white space ends up empty and becomes "_".
  if (chars.empty()) return "_";
  // "nul.txt" becomes "_nul.txt".
  if (is_reserved_device_name(chars)) chars.insert(chars.begin(), U'_');

  std::string out = encode_utf8(chars);
  std::optional<std::string> ext = split_extension(out).extension;
  // Only an extension shorter than 13 bytes is carried over when the name is cut.
  const bool keep_ext = ext && ext->size() < 13;
  // Counts characters, not bytes: a 200-character "x…x.pdf" is cut to its first 160 characters
  // plus ".pdf", 164 in all.
  if (chars.size() > 180) {
    chars.resize(160);
    out = encode_utf8(chars);
    if (keep_ext) out += "." + *ext;
  }
  // A name of few characters can still be too long in bytes for the file system
  // once the engine's suffix is added: cut its stem on a character boundary.
  const std::size_t max_bytes = kMaxNameBytes - kLongestEngineSuffix.size();
  // max_bytes is 255 − 12 = 243; with extension "pdf" the stem is cut to at most 239 bytes, so
  // stem, dot and extension still total at most 243.
  if (out.size() > max_bytes) {
    if (keep_ext) {
      std::string stem = split_extension(out).stem;
      out = cut_utf8(stem, max_bytes - 1 - ext->size()) + "." + *ext;
    } else {
      out = cut_utf8(out, max_bytes);
    }
  }
  return out;
}

namespace {

// Calls `f` with each component that `safe_join` appends for `relative`.
template <typename F>
void for_each_safe_part(std::string_view relative, F&& f) {
  std::size_t start = 0;
  // The <= lets the text after the last separator be seen; empty, "." and ".." parts are dropped,
  // so "../a//b" gives "a" then "b" and the path cannot climb out of the folder.
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view part = relative.substr(start, end - start);
    if (!part.empty() && part != "." && part != "..") f(sanitize_file_name(part));
    start = end + 1;
  }
}

enum class Place : std::uint8_t { Free, Folder, Taken };

// What a path holds for a folder that is to go there. A failed query counts as
// free, as in `unique_path`: creating the folder then tells what is wrong.
Place place_of(const fs::path& path) {
  struct stat st {};
  // lstat looks at a link itself, so a broken link is Taken rather than a folder.
  if (::lstat(path.c_str(), &st) != 0) return Place::Free;
  if (S_ISDIR(st.st_mode)) return Place::Folder;
  // A link to a folder is a folder, as creating folders takes it.
  if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Place::Folder;
  return Place::Taken;
}

}  // namespace

fs::path safe_join(const fs::path& folder, std::string_view relative) {
  fs::path out = folder;
  for_each_safe_part(relative, [&out](std::string part) { out /= part; });
  return out;
}

fs::path safe_join_folder(const fs::path& folder, std::string_view relative) {
  fs::path out = folder;
  // Below a free place everything is free.
  bool below_free = false;
  for_each_safe_part(relative, [&](std::string part) {
    // Once a component is free nothing exists beneath it, so the rest is appended without disk
    // queries.
    if (below_free) {
      out /= part;
      return;
    }
    Place place = place_of(out / part);
    // When "docs" is a file, "docs (1)" is tried, then "docs (2)", stopping at the first folder or
    // free place.
    for (int n = 1; place == Place::Taken && n <= 9999; ++n) {
      std::string candidate = part + " (" + std::to_string(n) + ")";
      place = place_of(out / candidate);
      if (place != Place::Taken) part = std::move(candidate);
    }
    // A component that stays Taken after 9999 candidates keeps its name, and later components are
    // still checked.
    below_free = place == Place::Free;
    out /= part;
  });
  return out;
}

fs::path unique_path(const fs::path& wished) {
  struct stat st {};
  // lstat makes a broken link count as taken, so it is never overwritten through.
  if (::lstat(wished.c_str(), &st) != 0) return wished;
  const fs::path folder = wished.parent_path();
  const NameParts parts = split_extension(wished.filename().string());
  for (int n = 1; n <= 9999; ++n) {
    std::string name = parts.stem + " (" + std::to_string(n) + ")";
    if (parts.extension) name += "." + *parts.extension;
    fs::path candidate = folder / name;
    if (::lstat(candidate.c_str(), &st) != 0) return candidate;
  }
  return wished;
}

Result<fs::path, platform::IoError> keep_aside(const fs::path& path, const fs::path& wished) {
  // Another program may take the free name between the look and the rename: the
  // rename refuses it then, and the next free name is tried.
  for (int attempt = 0;; ++attempt) {
    const fs::path aside = unique_path(wished);
    auto moved = platform::rename_no_replace(path, aside);
    if (moved) return aside;
    // Only a name taken meanwhile (EEXIST) is retried, at most nine attempts in all; any other
    // error is returned at once.
    if (moved.error().code != EEXIST || attempt == 8) return err(moved.error());
  }
}

bool keep_damaged_file(const fs::path& path, const fs::path& wished, std::string_view problem,
                       std::string_view fresh_start) {
  // An empty problem adds nothing to the message; otherwise it appears as " (problem)".
  const std::string why = problem.empty() ? std::string() : " (" + std::string(problem) + ")";
  auto kept = keep_aside(path, wished);
  if (!kept) {
    std::fprintf(stderr, "mireloft: %s cannot be read%s nor kept aside (%s); it will not be saved over\n", path.c_str(),
                 why.c_str(), kept.error().message.c_str());
    return false;
  }
  // fresh_start is a string_view and need not end in a null byte, so it is printed with an
  // explicit length.
  std::fprintf(stderr, "mireloft: %s cannot be read%s; it is kept as %s and %.*s\n", path.c_str(), why.c_str(),
               kept->c_str(), static_cast<int>(fresh_start.size()), fresh_start.data());
  return true;
}

const char* mime_for_name(std::string_view name) {
  const auto ext = split_extension(name).extension;
  if (!ext) return "application/octet-stream";
  // Lower-casing lets "PHOTO.JPG" match "jpg".
  const std::string e = ascii_lower(*ext);
  struct Entry {
    const char* ext;
    const char* type;
  };
  static constexpr Entry table[] = {
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"pdf", "application/pdf"},
      {"zip", "application/zip"},
      {"rar", "application/x-rar-compressed"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"txt", "text/plain"},
      {"mp3", "audio/mpeg"},
      {"mp4", "video/mp4"},
  };
  for (const auto& entry : table)
    if (e == entry.ext) return entry.type;
  // An unknown extension gets the same generic type as a name without one.
  return "application/octet-stream";
}

}  // namespace mireloft
