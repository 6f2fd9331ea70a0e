#include "theme/system_fonts.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <stb_truetype.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace mireloft {
namespace {

// Font files larger than this are not used (the largest CJK collections are ~20 MiB).
constexpr std::size_t MAX_FONT_FILE = 64u * 1024u * 1024u;

}  // namespace

std::shared_ptr<const FontFile> FontFile::map(const std::string& path, std::size_t max_size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  void* data = MAP_FAILED;
  std::size_t size = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<std::uintmax_t>(st.st_size) <= max_size) {
    size = static_cast<std::size_t>(st.st_size);
    data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ::close(fd);
  if (data == MAP_FAILED) return nullptr;
  return std::shared_ptr<const FontFile>(new FontFile(data, size));
}

FontFile::~FontFile() { ::munmap(data_, size_); }

struct SystemFonts::Config {
  FcConfig* fc = nullptr;
  ~Config() {
    if (fc != nullptr) FcConfigDestroy(fc);
  }
};

SystemFonts::SystemFonts() : config_(std::make_unique<Config>()) { config_->fc = FcInitLoadConfigAndFonts(); }

SystemFonts::~SystemFonts() = default;

std::optional<SystemFace> SystemFonts::face_for(char32_t c) {
  if (config_->fc == nullptr || c == 0 || c > 0x10FFFF) return std::nullopt;
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* wanted = FcCharSetCreate();
  FcCharSetAddChar(wanted, static_cast<FcChar32>(c));
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config_->fc, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config_->fc, pattern, &result);
  FcCharSetDestroy(wanted);
  FcPatternDestroy(pattern);
  if (match == nullptr) return std::nullopt;
  std::optional<SystemFace> found;
  FcChar8* file = nullptr;
  FcCharSet* has = nullptr;
  int index = 0;
  // The best match may still lack the character (fontconfig always answers something).
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch &&
      FcCharSetHasChar(has, static_cast<FcChar32>(c)) == FcTrue) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    const std::string path(reinterpret_cast<const char*>(file));
    auto it = files_.find(path);
    if (it == files_.end()) it = files_.emplace(path, FontFile::map(path, MAX_FONT_FILE)).first;
    if (it->second != nullptr && face_has_char(it->second->bytes(), index, c))
      found = SystemFace{path, index, it->second};
  }
  FcPatternDestroy(match);
  return found;
}

bool face_has_char(std::string_view bytes, int index, char32_t c) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const int offset = stbtt_GetFontOffsetForIndex(data, index);
  if (offset < 0) return false;
  stbtt_fontinfo info;
  if (stbtt_InitFont(&info, data, offset) == 0) return false;
  return stbtt_FindGlyphIndex(&info, static_cast<int>(c)) != 0;
}

}  // namespace mireloft
