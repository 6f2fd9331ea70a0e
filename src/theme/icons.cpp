/*
 * Keeps a fixed table of 57 icons, each giving its private-use code point, its name in the icon
 * font and its one-character UTF-8 text, listed in ascending code-point order. icon_glyphs hands
 * the whole table out, so the font builder can load exactly these code points and always_loaded
 * can recognise them. icon_by_name turns a name into drawable text by scanning the table.
 */
#include "theme/icons.h"

#include <array>

namespace mireloft {
namespace {

// Each entry's code is the code point its text constant encodes, so code-based lookups (atlas
// ranges, always_loaded) and drawing the text reach the same glyph. New icons go in code-point
// order to keep the promise icons.h makes.
constexpr std::array<IconGlyph, 57> GLYPHS{{
    {0xE058, "arrow-left", icon::ARROW_LEFT},
    {0xE05C, "arrow-line-down", icon::ARROW_LINE_DOWN},
    {0xE066, "arrow-line-up", icon::ARROW_LINE_UP},
    {0xE08A, "arrow-u-up-left", icon::ARROW_U_UP_LEFT},
    {0xE094, "arrows-clockwise", icon::ARROWS_CLOCKWISE},
    {0xE138, "caret-left", icon::CARET_LEFT},
    {0xE13A, "caret-right", icon::CARET_RIGHT},
    {0xE182, "check", icon::CHECK},
    {0xE184, "check-circle", icon::CHECK_CIRCLE},
    {0xE198, "clipboard-text", icon::CLIPBOARD_TEXT},
    {0xE19A, "clock", icon::CLOCK},
    {0xE1AC, "cloud-arrow-down", icon::CLOUD_ARROW_DOWN},
    {0xE1AE, "cloud-arrow-up", icon::CLOUD_ARROW_UP},
    {0xE1CA, "copy", icon::COPY},
    {0xE20C, "download-simple", icon::DOWNLOAD_SIMPLE},
    {0xE220, "eye", icon::EYE},
    {0xE224, "eye-slash", icon::EYE_SLASH},
    {0xE230, "file", icon::FILE},
    {0xE23A, "file-text", icon::FILE_TEXT},
    {0xE24A, "folder", icon::FOLDER},
    {0xE256, "folder-open", icon::FOLDER_OPEN},
    {0xE258, "folder-plus", icon::FOLDER_PLUS},
    {0xE25A, "folder-simple", icon::FOLDER_SIMPLE},
    {0xE272, "gear-six", icon::GEAR_SIX},
    {0xE288, "globe", icon::GLOBE},
    {0xE2A0, "hard-drives", icon::HARD_DRIVES},
    {0xE2B2, "hourglass", icon::HOURGLASS},
    {0xE2CE, "info", icon::INFO},
    {0xE2D6, "key", icon::KEY},
    {0xE2DE, "lightning", icon::LIGHTNING},
    {0xE2E6, "link-simple", icon::LINK_SIMPLE},
    {0xE2FE, "lock-key", icon::LOCK_KEY},
    {0xE308, "lock-simple", icon::LOCK_SIMPLE},
    {0xE30C, "magnifying-glass", icon::MAGNIFYING_GLASS},
    {0xE32A, "minus", icon::MINUS},
    {0xE39E, "pause", icon::PAUSE},
    {0xE3B4, "pencil-simple", icon::PENCIL_SIMPLE},
    {0xE3D0, "play", icon::PLAY},
    {0xE3D4, "plus", icon::PLUS},
    {0xE40C, "shield-check", icon::SHIELD_CHECK},
    {0xE428, "sign-in", icon::SIGN_IN},
    {0xE42A, "sign-out", icon::SIGN_OUT},
    {0xE4A6, "trash", icon::TRASH},
    {0xE4C0, "upload-simple", icon::UPLOAD_SIMPLE},
    {0xE4C4, "user-circle", icon::USER_CIRCLE},
    {0xE4E2, "warning-circle", icon::WARNING_CIRCLE},
    {0xE4F6, "x", icon::X},
    {0xE5DE, "arrow-square-out", icon::ARROW_SQUARE_OUT},
    {0xE628, "gauge", icon::GAUGE},
    {0xE6A2, "sparkle", icon::SPARKLE},
    {0xE710, "files", icon::FILES},
    {0xE914, "file-code", icon::FILE_CODE},
    {0xE958, "file-zip", icon::FILE_ZIP},
    {0xEA20, "file-audio", icon::FILE_AUDIO},
    {0xEA22, "file-video", icon::FILE_VIDEO},
    {0xEA24, "file-image", icon::FILE_IMAGE},
    {0xEC54, "broom", icon::BROOM},
}};

}  // namespace

// A view over the static table: valid for the whole run, with no copy made.
std::span<const IconGlyph> icon_glyphs() { return GLYPHS; }

std::string_view icon_by_name(std::string_view name) {
  // Linear scan, exact and case-sensitive comparison; the first matching name wins. The returned
  // text points into static storage.
  for (const IconGlyph& g : GLYPHS)
    if (g.name == name) return g.text;
  // An empty view lets callers test for unknown names with empty().
  return {};
}

}  // namespace mireloft
