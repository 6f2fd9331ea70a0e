#include "theme/fonts.h"

#include <stb_truetype.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "theme/icons.h"
#include "theme/system_fonts.h"
#include "util/embedded.h"
#include "util/text.h"

MIRELOFT_DECLARE_EMBEDDED(mireloft_font_inter_regular)
MIRELOFT_DECLARE_EMBEDDED(mireloft_font_inter_medium)
MIRELOFT_DECLARE_EMBEDDED(mireloft_font_inter_semibold)
MIRELOFT_DECLARE_EMBEDDED(mireloft_font_inter_bold)
MIRELOFT_DECLARE_EMBEDDED(mireloft_font_phosphor)
MIRELOFT_DECLARE_EMBEDDED(mireloft_font_phosphor_fill)

namespace mireloft {
namespace {

// Inter's characters that are always loaded. Pairs of first and last code point,
// zero-terminated. Nothing here may reach into U+E000..U+F8FF.
constexpr ImWchar TEXT_RANGES[] = {
    0x0020, 0x007E,  // Basic Latin
    0x00A0, 0x024F,  // Latin-1 Supplement, Latin Extended-A and -B
    0x0259, 0x0259,  // schwa (small)
    0x02C6, 0x02C7,  // modifier circumflex, caron
    0x02D8, 0x02DD,  // spacing accents
    0x0300, 0x0303,  // combining grave, acute, circumflex, tilde
    0x0309, 0x0309,  // combining hook above
    0x0323, 0x0323,  // combining dot below
    0x0370, 0x03FF,  // Greek
    0x0400, 0x04FF,  // Cyrillic
    0x1EA0, 0x1EF9,  // Vietnamese
    0x2000, 0x206F,  // General Punctuation
    0x20A0, 0x20C0,  // currency signs
    0x2116, 0x2116,  // numero sign
    0x2122, 0x2122,  // trade mark
    0x2190, 0x2193,  // arrows
    0x2212, 0x2212,  // minus sign
    0x2713, 0x2713,  // check mark
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

// Sizes (points) each family is rasterised at: every size the screens use, so that
// small text is drawn at the size its glyphs were made for. A size between two is
// drawn from the next larger one, a size above the largest from the largest.
constexpr float PROPORTIONAL_SIZES[] = {11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 13.5f, 14.0f, 15.0f, 16.0f, 18.0f};
constexpr float MEDIUM_SIZES[] = {12.0f, 12.5f, 13.0f, 13.5f, 14.0f, 15.0f, 16.0f};
constexpr float SEMIBOLD_SIZES[] = {10.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 13.5f, 14.0f, 14.5f,
                                    15.0f, 16.0f, 17.0f, 18.0f, 19.0f, 20.0f, 23.0f, 26.0f};
constexpr float BOLD_SIZES[] = {21.0f, 32.0f};
constexpr float ICON_SIZES[] = {12.0f, 13.0f, 14.0f, 14.5f, 15.0f, 15.5f, 16.0f, 17.0f, 18.0f, 19.0f, 24.0f, 32.0f};
constexpr float ICON_FILL_SIZES[] = {12.0f, 12.5f, 13.0f, 14.0f, 16.0f, 17.0f, 18.0f, 20.0f, 22.0f, 26.0f, 36.0f};
constexpr float MONOSPACE_SIZES[] = {13.0f};

// The character whose ink marks the middle of a text line (capital letters) and the icon
// that fills the icon font's design box.
constexpr ImWchar CAPITAL_REFERENCE = 'H';
constexpr ImWchar ICON_REFERENCE = 0xE2CE;  // info: a circle filling the box

// The icon fonts are drawn 8 % larger and raised by 8 % of the font size.
constexpr float ICON_SCALE = 1.08f;
constexpr float ICON_OFFSET_FACTOR = -0.08f;

constexpr float BODY_SIZE = 13.5f;

// The icon-only fonts hold the private-use area's icons from here on (a block of
// scripts nobody writes in an icon family).
constexpr char32_t ICON_SLOT_BASE = 0x0800;

bool is_icon_family(FontFamily f) { return f == FontFamily::Icons || f == FontFamily::IconsFill; }

// Moves an icon-only font's glyphs out of the private-use area and builds its lookup
// tables again, sized by the new highest code point.
void move_icons_to_slots(ImFont& font) {
  for (ImFontGlyph& g : font.Glyphs)
    if (is_private_use(g.Codepoint)) g.Codepoint = glyph_code_in(FontFamily::Icons, g.Codepoint) & 0xFFFFu;
  font.BuildLookupTable();
}

std::array<EmbeddedFont, 6> make_embedded() {
  return {{
      {"Inter-Regular", mireloft_font_inter_regular_view()},
      {"Inter-Medium", mireloft_font_inter_medium_view()},
      {"Inter-SemiBold", mireloft_font_inter_semibold_view()},
      {"Inter-Bold", mireloft_font_inter_bold_view()},
      {"Phosphor", mireloft_font_phosphor_view()},
      {"Phosphor-Fill", mireloft_font_phosphor_fill_view()},
  }};
}

void* font_data(std::string_view bytes) {
  // Dear ImGui only reads the bytes of a font it does not own.
  return const_cast<char*>(bytes.data());
}

// Adds a font whose bytes outlive the atlas without copying them. Dear ImGui copies the
// bytes of every font it does not own (per size: megabytes for a CJK face) and frees
// those it owns when cleared; claiming ownership while adding and giving it back
// afterwards makes it read the caller's bytes in place and never free them.
ImFont* add_font_in_place(ImFontAtlas& atlas, ImFontConfig cfg) {
  cfg.FontDataOwnedByAtlas = true;
  ImFont* font = atlas.AddFont(&cfg);
  atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  return font;
}

ImFontConfig base_config(std::string_view bytes, float pixels) {
  ImFontConfig cfg;
  cfg.FontData = font_data(bytes);
  cfg.FontDataSize = static_cast<int>(bytes.size());
  cfg.FontDataOwnedByAtlas = false;
  cfg.FontNo = 0;
  cfg.SizePixels = pixels;
  // Each size is rasterised for itself and glyphs sit on whole pixels: sharp small text
  // without the atlas space that oversampling for sub-pixel positions costs.
  cfg.OversampleH = 1;
  cfg.OversampleV = 1;
  cfg.PixelSnapH = true;
  return cfg;
}

void add_icon_config(ImFontAtlas& atlas, std::string_view bytes, float pixels, const ImWchar* ranges, bool merge) {
  ImFontConfig cfg = base_config(bytes, pixels * ICON_SCALE);
  cfg.GlyphOffset = ImVec2(0.0f, ICON_OFFSET_FACTOR * pixels);
  cfg.GlyphRanges = ranges;
  cfg.MergeMode = merge;
  add_font_in_place(atlas, cfg);
}

std::vector<ImWchar> ranges_of(std::vector<char32_t> chars) {
  std::sort(chars.begin(), chars.end());
  chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
  std::vector<ImWchar> out;
  for (char32_t c : chars) {
    if (c == 0 || c > IM_UNICODE_CODEPOINT_MAX || is_private_use(c)) continue;
    const auto w = static_cast<ImWchar>(c);
    if (!out.empty() && out.back() + 1 == w) {
      out.back() = w;
    } else {
      out.push_back(w);
      out.push_back(w);
    }
  }
  out.push_back(0);
  return out;
}

// Line height (ascent minus descent, the measure Dear ImGui sizes a font by) per em.
float line_height_per_em(std::string_view bytes, int index) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const int offset = stbtt_GetFontOffsetForIndex(data, index);
  stbtt_fontinfo info;
  if (offset < 0 || stbtt_InitFont(&info, data, offset) == 0) return 0.0f;
  int ascent = 0;
  int descent = 0;
  int gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  return static_cast<float>(ascent - descent) * stbtt_ScaleForMappingEmToPixels(&info, 1.0f);
}

// Moves the icons merged into a text font so that the middle of their design box lies on
// the middle of the capital letters, rounded to whole pixels, wherever the icon font's
// own metrics would put them.
void centre_icons_on_capitals(ImFont& font, const std::vector<char32_t>& icon_codes) {
  const ImFontGlyph* capital = font.FindGlyphNoFallback(CAPITAL_REFERENCE);
  const ImFontGlyph* box = font.FindGlyphNoFallback(ICON_REFERENCE);
  if (capital == nullptr || box == nullptr) return;
  const float shift = std::round((capital->Y0 + capital->Y1) * 0.5f - (box->Y0 + box->Y1) * 0.5f);
  if (shift == 0.0f) return;
  for (char32_t c : icon_codes) {
    auto* g = const_cast<ImFontGlyph*>(font.FindGlyphNoFallback(static_cast<ImWchar>(c)));
    if (g == nullptr) continue;
    g->Y0 += shift;
    g->Y1 += shift;
  }
}

std::size_t body_index() {
  std::size_t i = 0;
  while (i + 1 < std::size(PROPORTIONAL_SIZES) && PROPORTIONAL_SIZES[i] < BODY_SIZE) ++i;
  return i;
}

// The atlas's width at a display scale: 4096 at 1 pixel per point, and wider (a power
// of two, as Dear ImGui wants) as the glyphs grow with the scale, so that the atlas
// keeps about the height it has at 1 rather than growing taller than a texture may be.
int atlas_width(float pixels_per_point) {
  int width = 4096;
  while (width < 16384 && static_cast<float>(width) < 4096.0f * pixels_per_point) width *= 2;
  return width;
}

}  // namespace

std::string_view family_name(FontFamily f) {
  switch (f) {
    case FontFamily::Proportional:
      return "proportional";
    case FontFamily::Medium:
      return "medium";
    case FontFamily::SemiBold:
      return "semibold";
    case FontFamily::Bold:
      return "bold";
    case FontFamily::Icons:
      return "icons";
    case FontFamily::IconsFill:
      return "icons-fill";
    case FontFamily::Monospace:
      return "monospace";
  }
  return "proportional";
}

std::span<const EmbeddedFont> embedded_fonts() {
  static const std::array<EmbeddedFont, 6> fonts = make_embedded();
  return fonts;
}

bool always_loaded(char32_t c) {
  for (std::size_t i = 0; TEXT_RANGES[i] != 0; i += 2)
    if (c >= TEXT_RANGES[i] && c <= TEXT_RANGES[i + 1]) return true;
  for (const IconGlyph& g : icon_glyphs())
    if (g.code == c) return true;
  return false;
}

bool text_families_cover(char32_t c) {
  if (always_loaded(c)) return true;
  if (c > IM_UNICODE_CODEPOINT_MAX || is_private_use(c)) return false;
  struct Inter {
    stbtt_fontinfo info{};
    bool valid = false;
    std::vector<bool> basic;  // the Basic Multilingual Plane, looked up once
  };
  static const Inter inter = [] {
    Inter out;
    const std::string_view bytes = embedded_fonts()[0].bytes;
    out.valid = stbtt_InitFont(&out.info, reinterpret_cast<const unsigned char*>(bytes.data()), 0) != 0;
    out.basic.assign(0x10000, false);
    if (!out.valid) return out;
    for (int cp = 0x20; cp < 0x10000; ++cp)
      out.basic[static_cast<std::size_t>(cp)] = stbtt_FindGlyphIndex(&out.info, cp) != 0;
    return out;
  }();
  if (c < 0x10000) return inter.basic[c];
  return inter.valid && stbtt_FindGlyphIndex(&inter.info, static_cast<int>(c)) != 0;
}

std::span<const float> baked_sizes(FontFamily family) {
  switch (family) {
    case FontFamily::Proportional:
      return PROPORTIONAL_SIZES;
    case FontFamily::Medium:
      return MEDIUM_SIZES;
    case FontFamily::SemiBold:
      return SEMIBOLD_SIZES;
    case FontFamily::Bold:
      return BOLD_SIZES;
    case FontFamily::Icons:
      return ICON_SIZES;
    case FontFamily::IconsFill:
      return ICON_FILL_SIZES;
    case FontFamily::Monospace:
      return MONOSPACE_SIZES;
  }
  return PROPORTIONAL_SIZES;
}

std::size_t LearnedGlyphs::count() const {
  std::size_t n = inter_chars.size();
  for (const FallbackFont& f : fallbacks) n += f.chars.size();
  return n;
}

FontSet build_fonts(ImFontAtlas& atlas, const FontOptions& options, const LearnedGlyphs& learned) {
  const auto fonts = embedded_fonts();
  const float ppp = options.pixels_per_point > 0.0f ? options.pixels_per_point : 1.0f;
  FontSet set;
  set.pixels_per_point = ppp;
  std::vector<char32_t> icon_codes;
  for (const IconGlyph& g : icon_glyphs()) icon_codes.push_back(g.code);
  // Icons are kept out of ranges_of's private-use filter by building their pairs here.
  std::sort(icon_codes.begin(), icon_codes.end());
  for (char32_t c : icon_codes) {
    set.icon_ranges.push_back(static_cast<ImWchar>(c));
    set.icon_ranges.push_back(static_cast<ImWchar>(c));
  }
  set.icon_ranges.push_back(0);
  if (!options.extra_font.empty()) set.extra_ranges = ranges_of(options.extra_chars);
  set.inter_ranges = ranges_of(learned.inter_chars);
  struct Merged {
    std::string_view bytes;
    int index;
    float size_factor;
    const ImWchar* ranges;
    bool regular = true;  // merged into the regular and medium families
    bool bold = true;     // merged into the semibold and bold families
  };
  // Faces other than Inter are merged at the size that gives them Inter's em, so that
  // their letters stand as tall as Inter's beside them.
  const float inter_height = line_height_per_em(fonts[0].bytes, 0);
  std::vector<Merged> merged;
  if (!options.extra_font.empty() && set.extra_ranges.size() > 1) {
    const bool has_bold = !options.extra_bold_font.empty();
    merged.push_back(Merged{options.extra_font, 0, line_height_per_em(options.extra_font, 0) / inter_height,
                            set.extra_ranges.data(), true, !has_bold});
    if (has_bold)
      merged.push_back(Merged{options.extra_bold_font, 0, line_height_per_em(options.extra_bold_font, 0) / inter_height,
                              set.extra_ranges.data(), false, true});
  }
  set.fallback_ranges.reserve(learned.fallbacks.size());
  for (const FallbackFont& f : learned.fallbacks) {
    if (f.file == nullptr || f.chars.empty()) continue;
    set.fallback_ranges.push_back(ranges_of(f.chars));
    set.held_files.push_back(f.file);
    const float h = line_height_per_em(f.file->bytes(), f.index);
    if (h <= 0.0f) continue;
    merged.push_back(Merged{f.file->bytes(), f.index, h / inter_height, set.fallback_ranges.back().data()});
  }

  atlas.Clear();
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  atlas.TexDesiredWidth = atlas_width(ppp);

  for (std::size_t f = 0; f < FONT_FAMILY_COUNT; ++f) {
    const auto family = static_cast<FontFamily>(f);
    for (float points : baked_sizes(family)) {
      const float px = points * ppp;
      ImFont* font = nullptr;
      if (family == FontFamily::Monospace) {
        ImFontConfig cfg;
        cfg.SizePixels = px;
        font = atlas.AddFontDefault(&cfg);
      } else if (family == FontFamily::Icons || family == FontFamily::IconsFill) {
        const std::string_view bytes = fonts[family == FontFamily::Icons ? 4 : 5].bytes;
        add_icon_config(atlas, bytes, px, set.icon_ranges.data(), false);
        font = atlas.Fonts.back();
      } else {
        ImFontConfig cfg = base_config(fonts[f].bytes, px);
        cfg.GlyphRanges = TEXT_RANGES;
        font = add_font_in_place(atlas, cfg);
        add_icon_config(atlas, fonts[4].bytes, px, set.icon_ranges.data(), true);
        if (set.inter_ranges.size() > 1) {
          ImFontConfig more = base_config(fonts[f].bytes, px);
          more.GlyphRanges = set.inter_ranges.data();
          more.MergeMode = true;
          add_font_in_place(atlas, more);
        }
        const bool bold_family = family == FontFamily::SemiBold || family == FontFamily::Bold;
        for (const Merged& m : merged) {
          if (!(bold_family ? m.bold : m.regular)) continue;
          ImFontConfig extra = base_config(m.bytes, px * m.size_factor);
          extra.FontNo = m.index;
          extra.GlyphRanges = m.ranges;
          extra.MergeMode = true;
          extra.OversampleH = 1;
          add_font_in_place(atlas, extra);
        }
      }
      set.families[f].push_back(BakedFont{font, points, 1.0f});
    }
  }
  atlas.Build();
  for (auto& family : set.families)
    for (BakedFont& b : family) b.scale = b.font->FontSize / (b.points * ppp);
  for (const FontFamily text : {FontFamily::Proportional, FontFamily::Medium, FontFamily::SemiBold, FontFamily::Bold})
    for (const BakedFont& b : set.families[static_cast<std::size_t>(text)])
      centre_icons_on_capitals(*b.font, icon_codes);
  for (const FontFamily icons : {FontFamily::Icons, FontFamily::IconsFill})
    for (const BakedFont& b : set.families[static_cast<std::size_t>(icons)]) move_icons_to_slots(*b.font);

  BakedFont& body = set.families[0][body_index()];
  body.font->Scale = BODY_SIZE * body.scale / body.font->FontSize;
  return set;
}

char32_t glyph_code_in(FontFamily family, char32_t c) {
  return is_icon_family(family) && is_private_use(c) ? c - 0xE000 + ICON_SLOT_BASE : c;
}

std::string glyph_text(FontFamily family, std::string_view text) {
  if (!is_icon_family(family)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : decode_utf8(text)) append_utf8(out, glyph_code_in(family, c));
  return out;
}

FontPick pick_font(const FontSet& fonts, FontRef ref) {
  const auto& family = fonts.families[static_cast<std::size_t>(ref.family)];
  if (family.empty()) return {};
  const BakedFont* chosen = &family.back();
  for (const BakedFont& b : family) {
    if (b.points >= ref.size - 0.01f) {
      chosen = &b;
      break;
    }
  }
  return FontPick{chosen->font, ref.size * chosen->scale};
}

float mid_line(const FontPick& pick) {
  if (pick.font == nullptr || !(pick.font->FontSize > 0.0f)) return 0.0f;
  const ImFontGlyph* g = pick.font->FindGlyphNoFallback(CAPITAL_REFERENCE);
  if (g == nullptr) g = pick.font->FindGlyphNoFallback(ICON_REFERENCE);
  if (g == nullptr)
    g = pick.font->FindGlyphNoFallback(static_cast<ImWchar>(glyph_code_in(FontFamily::Icons, ICON_REFERENCE)));
  const float k = pick.draw_size / pick.font->FontSize;
  if (g == nullptr) return pick.draw_size * 0.5f;
  return (g->Y0 + g->Y1) * 0.5f * k;
}

}  // namespace mireloft
