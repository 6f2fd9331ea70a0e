#include "theme/system_fonts.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>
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

namespace {

bool is_colour_font(FcPattern* font) {
  FcBool colour = FcFalse;
  return FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour == FcTrue;
}

// Characters that are drawn as nothing: their glyphs rightly have no outline.
bool is_blank(char32_t c) {
  if (c >= 0xFE00 && c <= 0xFE0F) return true;  // variation selectors (emoji or text style)
  const auto u = static_cast<gunichar>(c);
  if (g_unichar_isspace(u)) return true;
  const GUnicodeType type = g_unichar_type(u);
  return type == G_UNICODE_SPACE_SEPARATOR || type == G_UNICODE_FORMAT || type == G_UNICODE_LINE_SEPARATOR ||
         type == G_UNICODE_PARAGRAPH_SEPARATOR;
}

using FontFiles = std::unordered_map<std::string, std::shared_ptr<const FontFile>>;

// The face `font` names when it is one the atlas can draw `c` from; its file is mapped
// once and kept in `files`.
std::optional<SystemFace> usable_face(FontFiles& files, FcPattern* font, char32_t c) {
  FcChar8* file = nullptr;
  FcCharSet* has = nullptr;
  int index = 0;
  // A colour font (bitmap emoji and the like) is never loaded: the atlas holds one
  // colour, which such a face cannot be drawn in.
  if (is_colour_font(font) || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
      FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch ||
      FcCharSetHasChar(has, static_cast<FcChar32>(c)) != FcTrue)
    return std::nullopt;
  FcPatternGetInteger(font, FC_INDEX, 0, &index);
  const std::string path(reinterpret_cast<const char*>(file));
  auto it = files.find(path);
  if (it == files.end()) it = files.emplace(path, FontFile::map(path, MAX_FONT_FILE)).first;
  if (it->second == nullptr || !face_has_char(it->second->bytes(), index, c)) return std::nullopt;
  return SystemFace{path, index, it->second};
}

}  // namespace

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
  FcPatternAddBool(pattern, FC_COLOR, FcFalse);
  FcConfigSubstitute(config_->fc, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcCharSetDestroy(wanted);
  std::optional<SystemFace> found;
  // The best match may lack the character (fontconfig always answers something) or be
  // a face the atlas cannot draw; then the other faces, best first, are asked.
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(config_->fc, pattern, &result)) {
    found = usable_face(files_, match, c);
    FcPatternDestroy(match);
  }
  if (!found) {
    if (FcFontSet* sorted = FcFontSort(config_->fc, pattern, FcFalse, nullptr, &result)) {
      for (int i = 0; i < sorted->nfont && !found; ++i) {
        FcPattern* candidate = FcFontRenderPrepare(config_->fc, pattern, sorted->fonts[i]);
        if (candidate == nullptr) continue;
        found = usable_face(files_, candidate, c);
        FcPatternDestroy(candidate);
      }
      FcFontSetDestroy(sorted);
    }
  }
  FcPatternDestroy(pattern);
  return found;
}

bool face_has_char(std::string_view bytes, int index, char32_t c) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const int offset = stbtt_GetFontOffsetForIndex(data, index);
  if (offset < 0) return false;
  // A face without outlines (a bitmap-only one) does not even open here.
  stbtt_fontinfo info;
  if (stbtt_InitFont(&info, data, offset) == 0) return false;
  const int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(c));
  if (glyph == 0) return false;
  // An empty outline for a visible character means the face draws it some other way
  // (a colour bitmap beside empty outlines).
  return stbtt_IsGlyphEmpty(&info, glyph) == 0 || is_blank(c);
}

}  // namespace mireloft
