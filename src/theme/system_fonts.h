#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mireloft {

// A font file mapped into memory read-only: its pages are read from the file as the
// rasteriser touches them (a CJK collection of 20 MiB costs the few pages of the
// glyphs drawn), and the system may drop them again at any time.
class FontFile {
 public:
  // The file mapped, or null when it cannot be opened, is empty or larger than `max_size`.
  static std::shared_ptr<const FontFile> map(const std::string& path, std::size_t max_size);
  ~FontFile();
  FontFile(const FontFile&) = delete;
  FontFile& operator=(const FontFile&) = delete;
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  FontFile(void* data, std::size_t size) : data_(data), size_(size) {}
  void* data_;
  std::size_t size_;
};

// One face of a font file found on the system.
struct SystemFace {
  std::string path;
  int index = 0;  // the face inside a collection (.ttc)
  std::shared_ptr<const FontFile> file;
};

// Finds fonts on the system for characters that no embedded font draws, through
// fontconfig: the best sans-serif face that holds the character. Files are mapped once
// and kept. GUI thread only.
class SystemFonts {
 public:
  SystemFonts();
  ~SystemFonts();
  SystemFonts(const SystemFonts&) = delete;
  SystemFonts& operator=(const SystemFonts&) = delete;

  // The face for `c`, or nothing when no installed font holds it (or it cannot be read).
  std::optional<SystemFace> face_for(char32_t c);

 private:
  struct Config;
  std::unique_ptr<Config> config_;
  std::unordered_map<std::string, std::shared_ptr<const FontFile>> files_;
};

// True when the face (TrueType or OpenType bytes) maps `c` to a glyph it can draw: an
// outline, or nothing for a blank character.
bool face_has_char(std::string_view bytes, int index, char32_t c);

}  // namespace mireloft
