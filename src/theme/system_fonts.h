#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace mireloft {

// One face of a font file found on the system, with its bytes read into memory.
struct SystemFace {
  std::string path;
  int index = 0;  // the face inside a collection (.ttc)
  std::shared_ptr<const std::string> bytes;
};

// Finds fonts on the system for characters that no embedded font draws, through
// fontconfig: the best sans-serif face that holds the character. Faces are read once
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
  std::unordered_map<std::string, std::shared_ptr<const std::string>> files_;
};

// True when the face (TrueType or OpenType bytes) maps `c` to a glyph.
bool face_has_char(const std::string& bytes, int index, char32_t c);

}  // namespace mireloft
