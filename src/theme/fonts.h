#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mireloft {

class FontFile;

// The font families of the kit. The four text families (Inter in one weight, then the
// regular icon font for the private-use area) and the two icon-only families.
enum class FontFamily : std::uint8_t {
  Proportional = 0,  // Inter Regular: the default text family
  Medium = 1,        // "medium"
  SemiBold = 2,      // "semibold"
  Bold = 3,          // "bold"
  Icons = 4,         // "icons": the regular icon font alone
  IconsFill = 5,     // "icons-fill": the fill icon font alone
  Monospace = 6,     // Dear ImGui's own default font, unchanged
};
inline constexpr std::size_t FONT_FAMILY_COUNT = 7;

std::string_view family_name(FontFamily f);
constexpr FontFamily medium_family() { return FontFamily::Medium; }
constexpr FontFamily semibold_family() { return FontFamily::SemiBold; }
constexpr FontFamily bold_family() { return FontFamily::Bold; }
constexpr FontFamily icons_family() { return FontFamily::Icons; }
constexpr FontFamily icons_fill_family() { return FontFamily::IconsFill; }

// A size in points in one family.
struct FontRef {
  float size = 13.5f;
  FontFamily family = FontFamily::Proportional;
};

// What the atlas is built from.
struct FontOptions {
  // Pixels per point of the display: glyphs are rasterised at size x this.
  float pixels_per_point = 1.0f;
  // An extra font (TTF/OTF bytes, static for the whole run) merged into the four text
  // families after Inter and the icons, for scripts Inter lacks (Chinese, Japanese,
  // Korean); empty for none. Only the characters of `extra_chars` are loaded from it.
  std::string_view extra_font;
  std::vector<char32_t> extra_chars;
  // The bold weight of the extra font, merged into the "semibold" and "bold" families
  // in its place (the same characters): headings keep their weight in every script.
  // Empty: the extra font serves every family.
  std::string_view extra_bold_font;
};

// A font of the system merged into the text families for the characters it is used for.
struct FallbackFont {
  std::string path;
  int index = 0;
  std::shared_ptr<const FontFile> file;
  std::vector<char32_t> chars;  // ascending
};

// Characters added to the atlas because text needed them: those of Inter beyond the
// ranges always loaded, and those taken from system fonts.
struct LearnedGlyphs {
  std::vector<char32_t> inter_chars;  // ascending
  std::vector<FallbackFont> fallbacks;
  std::size_t count() const;
};

// One family rasterised at one size.
struct BakedFont {
  ImFont* font = nullptr;
  float points = 0.0f;  // the size in points it was rasterised for
  float scale = 1.0f;   // ImGui draw size per point: font->FontSize / (points * pixels_per_point)
};

// The fonts of all families in one atlas, smallest size first per family.
struct FontSet {
  std::array<std::vector<BakedFont>, FONT_FAMILY_COUNT> families;
  float pixels_per_point = 1.0f;
  // Glyph range storage that the atlas refers to until it is rebuilt.
  std::vector<ImWchar> icon_ranges;
  std::vector<ImWchar> extra_ranges;
  std::vector<ImWchar> inter_ranges;
  std::vector<std::vector<ImWchar>> fallback_ranges;
  // Font files the atlas was built from that are not embedded.
  std::vector<std::shared_ptr<const FontFile>> held_files;
};

// A font and the size to hand to ImDrawList::AddText / CalcTextSizeA for a FontRef.
struct FontPick {
  ImFont* font = nullptr;
  float draw_size = 0.0f;
};

// The embedded font files, by key: Inter-Regular, Inter-Medium, Inter-SemiBold,
// Inter-Bold, Phosphor, Phosphor-Fill.
struct EmbeddedFont {
  std::string_view key;
  std::string_view bytes;
};
std::span<const EmbeddedFont> embedded_fonts();

// True when the embedded text face (Inter) or the icon font draws c: the characters the
// text families show without any system font.
bool text_families_cover(char32_t c);
// True when c is one of the characters always loaded from Inter, or an icon. Those are
// Latin (Basic, Latin-1, Extended-A and -B, the Vietnamese letters), Greek, Cyrillic,
// general punctuation, currency signs and a few symbols; Inter's other characters are
// added when text first needs them. The private-use area is never among them: every
// icon comes from Phosphor.
bool always_loaded(char32_t c);

// The sizes (points) each family is rasterised at, ascending. Every size the kit draws
// text at is among them; a size between two is drawn from the next larger one.
std::span<const float> baked_sizes(FontFamily family);

// Clears `atlas`, adds every family in it and builds it (the caller uploads the texture).
// The proportional family's first font gets the scale that makes it the 13.5-point body
// font when it is the context's default font (install_theme makes it so).
FontSet build_fonts(ImFontAtlas& atlas, const FontOptions& options, const LearnedGlyphs& learned = {});

// The code point under which the fonts of `family` hold the character `c`. The two
// icon-only families keep their icons in a low block instead of the private-use area
// (Dear ImGui sizes each font's lookup tables by its highest code point: a quarter of
// a megabyte per icon font otherwise); text for them is translated by glyph_text().
// Every other character, and every character of the other families, is itself.
char32_t glyph_code_in(FontFamily family, char32_t c);
// `text` as the fonts of `family` hold it (see glyph_code_in).
std::string glyph_text(FontFamily family, std::string_view text);

// The baked font to draw `ref` with: the smallest size of the family at least as large
// as the asked size (up to rounding), else the largest; with the draw size that shows it
// at ref.size points.
FontPick pick_font(const FontSet& fonts, FontRef ref);

// Distance from the top of a line of `pick` down to the middle of its capital letters
// (text families) or of its icons' design box (icon families), in points as drawn.
float mid_line(const FontPick& pick);

}  // namespace mireloft
