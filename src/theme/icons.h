#pragma once

#include <span>
#include <string_view>

namespace mireloft {

// One icon of the Phosphor icon fonts: its code point in the private-use area,
// its name in the font's own tables, and its UTF-8 text (one character).
struct IconGlyph {
  char32_t code;
  std::string_view name;
  std::string_view text;
};

// Every icon the screens show. Drawn in a text family a glyph comes from the
// regular icon font; drawn in the "icons-fill" family, from the fill font.
namespace icon {

inline constexpr std::string_view ARROW_LEFT = "\uE058";
inline constexpr std::string_view ARROW_LINE_DOWN = "\uE05C";
inline constexpr std::string_view ARROW_LINE_UP = "\uE066";
inline constexpr std::string_view ARROW_U_UP_LEFT = "\uE08A";
inline constexpr std::string_view ARROWS_CLOCKWISE = "\uE094";
inline constexpr std::string_view CARET_LEFT = "\uE138";
inline constexpr std::string_view CARET_RIGHT = "\uE13A";
inline constexpr std::string_view CHECK = "\uE182";
inline constexpr std::string_view CHECK_CIRCLE = "\uE184";
inline constexpr std::string_view CLIPBOARD_TEXT = "\uE198";
inline constexpr std::string_view CLOCK = "\uE19A";
inline constexpr std::string_view CLOUD_ARROW_DOWN = "\uE1AC";
inline constexpr std::string_view CLOUD_ARROW_UP = "\uE1AE";
inline constexpr std::string_view COPY = "\uE1CA";
inline constexpr std::string_view DOWNLOAD_SIMPLE = "\uE20C";
inline constexpr std::string_view EYE = "\uE220";
inline constexpr std::string_view EYE_SLASH = "\uE224";
inline constexpr std::string_view FILE = "\uE230";
inline constexpr std::string_view FILE_TEXT = "\uE23A";
inline constexpr std::string_view FOLDER = "\uE24A";
inline constexpr std::string_view FOLDER_OPEN = "\uE256";
inline constexpr std::string_view FOLDER_PLUS = "\uE258";
inline constexpr std::string_view FOLDER_SIMPLE = "\uE25A";
inline constexpr std::string_view GEAR_SIX = "\uE272";
inline constexpr std::string_view GLOBE = "\uE288";
inline constexpr std::string_view HARD_DRIVES = "\uE2A0";
inline constexpr std::string_view HOURGLASS = "\uE2B2";
inline constexpr std::string_view INFO = "\uE2CE";
inline constexpr std::string_view KEY = "\uE2D6";
inline constexpr std::string_view LIGHTNING = "\uE2DE";
inline constexpr std::string_view LINK_SIMPLE = "\uE2E6";
inline constexpr std::string_view LOCK_KEY = "\uE2FE";
inline constexpr std::string_view LOCK_SIMPLE = "\uE308";
inline constexpr std::string_view MAGNIFYING_GLASS = "\uE30C";
inline constexpr std::string_view MINUS = "\uE32A";
inline constexpr std::string_view PAUSE = "\uE39E";
inline constexpr std::string_view PENCIL_SIMPLE = "\uE3B4";
inline constexpr std::string_view PLAY = "\uE3D0";
inline constexpr std::string_view PLUS = "\uE3D4";
inline constexpr std::string_view SHIELD_CHECK = "\uE40C";
inline constexpr std::string_view SIGN_IN = "\uE428";
inline constexpr std::string_view SIGN_OUT = "\uE42A";
inline constexpr std::string_view TRASH = "\uE4A6";
inline constexpr std::string_view UPLOAD_SIMPLE = "\uE4C0";
inline constexpr std::string_view USER_CIRCLE = "\uE4C4";
inline constexpr std::string_view WARNING_CIRCLE = "\uE4E2";
inline constexpr std::string_view X = "\uE4F6";
inline constexpr std::string_view ARROW_SQUARE_OUT = "\uE5DE";
inline constexpr std::string_view GAUGE = "\uE628";
inline constexpr std::string_view SPARKLE = "\uE6A2";
inline constexpr std::string_view FILES = "\uE710";
inline constexpr std::string_view FILE_CODE = "\uE914";
inline constexpr std::string_view FILE_ZIP = "\uE958";
inline constexpr std::string_view FILE_AUDIO = "\uEA20";
inline constexpr std::string_view FILE_VIDEO = "\uEA22";
inline constexpr std::string_view FILE_IMAGE = "\uEA24";
inline constexpr std::string_view BROOM = "\uEC54";
}  // namespace icon

// The table of all icons, in code-point order.
std::span<const IconGlyph> icon_glyphs();
// The text of the icon with this name ("clock", "check-circle", ...); empty when unknown.
std::string_view icon_by_name(std::string_view name);
// True when c lies in the private-use area U+E000..U+F8FF, where the icons live.
constexpr bool is_private_use(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

}  // namespace mireloft
