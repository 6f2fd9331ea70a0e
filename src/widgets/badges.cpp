/*
 * Maps download and upload task states to badges (label, glyph, colours), draws pill-shaped chips
 * with an optional pulsing glyph, and classifies file names by extension into kinds shown as
 * tinted tiles. The two badge functions handle their own extra states and hand the rest to a
 * shared mapping by numeric value. file_kind_of feeds file_kind_look, which file_icon uses with
 * the current palette.
 */
#include "widgets/badges.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "theme/icons.h"
#include "util/text.h"

namespace mireloft {
namespace {

constexpr double PULSE_FRAME_SECONDS = 0.05;

// Chosen by numeric value: 0 queued, 1 running, 2 paused, 3 done, and any other value failed.
StateBadge common_badge(const Strings& s, const Palette& p, std::uint8_t state) {
  switch (state) {
    case 0:
      return {s.st_queued, icon::CLOCK, p.text_muted, p.raised};
    case 1:
      return {s.st_running, icon::LIGHTNING, p.accent_text, p.accent_soft};
    case 2:
      return {s.st_paused, icon::PAUSE, p.warning, p.warning_soft};
    case 3:
      return {s.st_done, icon::CHECK_CIRCLE, p.success, p.success_soft};
    default:
      return {s.st_failed, icon::WARNING_CIRCLE, p.danger, p.danger_soft};
  }
}

StateBadge waiting_badge(const Strings& s, const Palette& p) {
  return {s.st_waiting, icon::ARROWS_CLOCKWISE, p.warning, p.warning_soft};
}

struct KindRow {
  FileKind kind;
  // Rows shorter than 12 are padded with empty views, which file_kind_of skips.
  std::array<std::string_view, 12> extensions;
};

constexpr KindRow KIND_TABLE[] = {
    {FileKind::Archive, {"zip", "rar", "7z", "tar", "gz", "bz2", "xz", "zst", "iso"}},
    {FileKind::Video, {"mp4", "mkv", "avi", "mov", "wmv", "flv", "m4v", "webm"}},
    {FileKind::Audio, {"mp3", "wav", "ogg", "m4a", "aac", "flac", "opus"}},
    {FileKind::Image, {"jpg", "jpeg", "png", "gif", "bmp", "svg", "psd", "tif", "tiff", "webp"}},
    {FileKind::Document, {"pdf", "doc", "docx", "txt", "md", "xls", "xlsx", "ppt", "pptx", "rtf", "epub"}},
    {FileKind::Code, {"c", "js", "ts", "rs", "py", "css", "php", "cpp", "xml", "json", "html", "java"}},
    {FileKind::Program, {"exe", "msi", "apk", "dmg", "deb", "rpm", "bat", "appimage"}},
};

}  // namespace

StateBadge download_badge(const Strings& s, const Palette& p, download::TaskState state) {
  using download::TaskState;
  // NeedPassword and Waiting are matched first; only the remaining states reach the numeric
  // mapping.
  switch (state) {
    case TaskState::NeedPassword:
      return {s.st_password, icon::LOCK_KEY, p.violet, with_alpha_byte(p.violet, 35)};
    case TaskState::Waiting:
      return waiting_badge(s, p);
    default:
      return common_badge(s, p, static_cast<std::uint8_t>(state));
  }
}

StateBadge upload_badge(const Strings& s, const Palette& p, upload::TaskState state) {
  if (state == upload::TaskState::Waiting) return waiting_badge(s, p);
  return common_badge(s, p, static_cast<std::uint8_t>(state));
}

Response chip(std::string_view glyph, std::string_view label, Color fg, Color bg, bool pulse) {
  const Galley lg = galley(label, FontRef{11.5f, FontFamily::SemiBold});
  const bool has_glyph = !glyph.empty();
  const Galley gg = has_glyph ? galley(glyph, FontRef{12.5f, FontFamily::IconsFill}) : Galley{};
  // Width is label plus glyph, a 4-point gap when there is a glyph, and 8 points of padding on
  // each side; the 20-point height with radius 10 gives round ends.
  const float width = lg.size.x + gg.size.x + (has_glyph ? 4.0f : 0.0f) + 16.0f;
  Response r = allocate(ImVec2(width, 20.0f), Sense::Hover, 0);
  // The space is reserved before the visibility check, so only painting is skipped when
  // off-screen.
  if (!r.visible) return r;
  ImDrawList* dl = painter();
  fill_rect(dl, r.rect, 10.0f, bg);
  const float mid = r.rect.GetCenter().y;
  float x = r.rect.Min.x + 8.0f;
  if (has_glyph) {
    Color gc = fg;
    if (pulse) {
      const double t = ImGui::GetTime();
      // k runs from 0.45 at t = 0 up to 1.0 at t = 0.7 s and back over 1.4 s; the redraw request
      // keeps frames coming while the pulse shows.
      const double k = 0.45 + 0.55 * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / 1.4));
      gc = scale_color(fg, static_cast<float>(k));
      request_redraw_within(PULSE_FRAME_SECONDS);
    }
    paint_galley(dl, ImVec2(x, icon_top_beside(gg, lg, mid - lg.size.y * 0.5f)), gg, gc);
    x += gg.size.x + 4.0f;
  }
  paint_galley(dl, ImVec2(x, mid - lg.size.y * 0.5f), lg, fg);
  return r;
}

FileKind file_kind_of(std::string_view name) {
  const auto dot = name.rfind('.');
  // With no dot the whole name is compared: "archive.tar.gz" gives "gz" (Archive), "PHOTO.JPG"
  // gives "jpg" (Image), and "README" matches nothing and is Other.
  const std::string ext = ascii_lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
  // A trailing dot, as in "file.", leaves an empty extension.
  if (ext.empty()) return FileKind::Other;
  for (const KindRow& row : KIND_TABLE)
    for (std::string_view e : row.extensions)
      if (!e.empty() && e == ext) return row.kind;
  return FileKind::Other;
}

FileKindLook file_kind_look(FileKind kind, const Palette& p) {
  switch (kind) {
    case FileKind::Folder:
      return {rgb_hex(0xE8A317), icon::FOLDER, FontFamily::IconsFill};
    case FileKind::Archive:
      return {rgb_hex(0xD97706), icon::FILE_ZIP, FontFamily::Icons};
    case FileKind::Video:
      return {rgb_hex(0xE14D7A), icon::FILE_VIDEO, FontFamily::Icons};
    case FileKind::Audio:
      return {p.violet, icon::FILE_AUDIO, FontFamily::Icons};
    case FileKind::Image:
      return {rgb_hex(0x10A37F), icon::FILE_IMAGE, FontFamily::Icons};
    case FileKind::Document:
      return {p.accent, icon::FILE_TEXT, FontFamily::Icons};
    case FileKind::Code:
      return {rgb_hex(0x0E9FB8), icon::FILE_CODE, FontFamily::Icons};
    case FileKind::Program:
      return {rgb_hex(0x64748B), icon::GEAR_SIX, FontFamily::Icons};
    case FileKind::Other:
      break;
  }
  // Other and any value outside the listed cases share this default look.
  return {rgb_hex(0x64748B), icon::FILE, FontFamily::Icons};
}

Response file_icon(FileKind kind, float size) {
  Response r = allocate(ImVec2(size, size), Sense::Hover, 0);
  if (!r.visible) return r;
  const Palette& p = palette_for();
  const FileKindLook look = file_kind_look(kind, p);
  ImDrawList* dl = painter();
  // Example: size 32 gives 8.96, truncated to a radius of 8.
  const float radius = std::trunc(std::clamp(0.28f * size, 0.0f, 255.0f));
  // The tint is more opaque on dark palettes (alpha byte 51) than on light ones (33).
  fill_rect(dl, r.rect, radius, with_alpha_byte(look.color, p.dark ? 51 : 33));
  paint_text_centered(dl, r.rect.GetCenter(), look.glyph, FontRef{0.55f * size, look.family}, look.color);
  return r;
}

}  // namespace mireloft
