#include "theme/fonts.h"

#include <algorithm>
#include <array>

#include "theme/icons.h"
#include "util/embedded.h"

MIRELOFT_DECLARE_EMBEDDED(mireloft_font_inter_regular)
MIRELOFT_DECLARE_EMBEDDED(mireloft_font_inter_medium)
MIRELOFT_DECLARE_EMBEDDED(mireloft_font_inter_semibold)
MIRELOFT_DECLARE_EMBEDDED(mireloft_font_inter_bold)
MIRELOFT_DECLARE_EMBEDDED(mireloft_font_phosphor)
MIRELOFT_DECLARE_EMBEDDED(mireloft_font_phosphor_fill)

namespace mireloft {
namespace {

// Inter's characters that the interface's texts and file names need. Pairs of first
// and last code point, zero-terminated. Nothing here may reach into U+E000..U+F8FF.
constexpr ImWchar TEXT_RANGES[] = {
    0x0020, 0x007E,  // Basic Latin
    0x00A0, 0x00FF,  // Latin-1 Supplement
    0x0100, 0x017F,  // Latin Extended-A
    0x018F, 0x0192,  // schwa, florin
    0x01A0, 0x01A1,  // Vietnamese o-horn
    0x01AF, 0x01B0,  // Vietnamese u-horn
    0x0218, 0x021B,  // Romanian s and t with comma
    0x0259, 0x0259,  // schwa (small)
    0x02C6, 0x02C7,  // modifier circumflex, caron
    0x02D8, 0x02DD,  // spacing accents
    0x0300, 0x0303,  // combining grave, acute, circumflex, tilde
    0x0309, 0x0309,  // combining hook above
    0x0323, 0x0323,  // combining dot below
    0x0400, 0x045F,  // Cyrillic
    0x0490, 0x0491,  // Ukrainian ghe with upturn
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

// Sizes (points) each family is rasterised at; larger sizes are drawn from the
// nearest size by scaling the glyphs.
constexpr std::array<std::initializer_list<float>, FONT_FAMILY_COUNT> BAKED_SIZES{{
    {14.0f, 18.0f},         // Proportional
    {14.0f},                // Medium
    {14.0f, 20.0f, 26.0f},  // SemiBold
    {22.0f, 32.0f},         // Bold
    {16.0f, 24.0f, 32.0f},  // Icons
    {16.0f, 24.0f, 36.0f},  // IconsFill
    {13.0f},                // Monospace
}};

// The icon fonts are drawn 8 % larger and raised by 8 % of the font size.
constexpr float ICON_SCALE = 1.08f;
constexpr float ICON_OFFSET_FACTOR = -0.08f;

constexpr float BODY_SIZE = 13.5f;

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

ImFontConfig base_config(std::string_view bytes, float pixels) {
  ImFontConfig cfg;
  cfg.FontData = font_data(bytes);
  cfg.FontDataSize = static_cast<int>(bytes.size());
  cfg.FontDataOwnedByAtlas = false;
  cfg.FontNo = 0;
  cfg.SizePixels = pixels;
  cfg.OversampleH = 2;
  cfg.OversampleV = 1;
  return cfg;
}

void add_icon_config(ImFontAtlas& atlas, std::string_view bytes, float pixels, const ImWchar* ranges, bool merge) {
  ImFontConfig cfg = base_config(bytes, pixels * ICON_SCALE);
  cfg.GlyphOffset = ImVec2(0.0f, ICON_OFFSET_FACTOR * pixels);
  cfg.GlyphRanges = ranges;
  cfg.MergeMode = merge;
  cfg.OversampleH = 3;
  atlas.AddFont(&cfg);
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

std::span<const ImWchar> text_glyph_ranges() { return TEXT_RANGES; }

bool text_families_cover(char32_t c) {
  for (const IconGlyph& g : icon_glyphs())
    if (g.code == c) return true;
  for (std::size_t i = 0; TEXT_RANGES[i] != 0; i += 2)
    if (c >= TEXT_RANGES[i] && c <= TEXT_RANGES[i + 1]) return true;
  return false;
}

FontSet build_fonts(ImFontAtlas& atlas, const FontOptions& options) {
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

  atlas.Clear();
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  atlas.TexDesiredWidth = options.extra_font.empty() ? 2048 : 0;

  for (std::size_t f = 0; f < FONT_FAMILY_COUNT; ++f) {
    const auto family = static_cast<FontFamily>(f);
    for (float points : BAKED_SIZES[f]) {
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
        font = atlas.AddFont(&cfg);
        add_icon_config(atlas, fonts[4].bytes, px, set.icon_ranges.data(), true);
        if (!options.extra_font.empty() && set.extra_ranges.size() > 1) {
          ImFontConfig extra = base_config(options.extra_font, px);
          extra.GlyphRanges = set.extra_ranges.data();
          extra.MergeMode = true;
          extra.OversampleH = 1;
          atlas.AddFont(&extra);
        }
      }
      set.families[f].push_back(BakedFont{font, points, 1.0f});
    }
  }
  atlas.Build();
  for (auto& family : set.families)
    for (BakedFont& b : family) b.scale = b.font->FontSize / (b.points * ppp);

  BakedFont& body = set.families[0].front();
  body.font->Scale = BODY_SIZE * body.scale / body.font->FontSize;
  return set;
}

FontPick pick_font(const FontSet& fonts, FontRef ref) {
  const auto& family = fonts.families[static_cast<std::size_t>(ref.family)];
  if (family.empty()) return {};
  const BakedFont* chosen = &family.back();
  for (const BakedFont& b : family) {
    if (b.points >= ref.size * 0.95f) {
      chosen = &b;
      break;
    }
  }
  return FontPick{chosen->font, ref.size * chosen->scale};
}

}  // namespace mireloft
