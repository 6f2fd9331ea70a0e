#pragma once

#include <cstdint>
#include <string_view>

#include "download/task_state.h"
#include "i18n/strings.h"
#include "upload/task_state.h"
#include "widgets/core.h"

namespace mireloft {

// How a task state looks: a word of the current texts, a glyph and two colours.
struct StateBadge {
  std::string_view label;
  std::string_view glyph;
  Color fg;
  Color bg;
};

StateBadge download_badge(const Strings& s, const Palette& p, download::TaskState state);
StateBadge upload_badge(const Strings& s, const Palette& p, upload::TaskState state);

// A pill with an optional glyph (empty for none) and a label. With `pulse` the glyph
// fades between 45 % and 100 % with a period of 1.4 s. Senses hover only.
Response chip(std::string_view glyph, std::string_view label, Color fg, Color bg, bool pulse);
inline Response chip(std::string_view glyph, std::string_view label, Color fg, Color bg) {
  return chip(glyph, label, fg, bg, false);
}
inline Response chip(const StateBadge& b, bool pulse) { return chip(b.glyph, b.label, b.fg, b.bg, pulse); }

enum class FileKind : std::uint8_t {
  Folder = 0,
  Archive = 1,
  Video = 2,
  Audio = 3,
  Image = 4,
  Document = 5,
  Code = 6,
  Program = 7,
  Other = 8,
};

// The kind of a file by its extension (the text after the last "."; a name without one is
// taken whole); never Folder: callers pass Folder for folders themselves.
FileKind file_kind_of(std::string_view name);

// The colour and glyph of a kind's tile.
struct FileKindLook {
  Color color;
  std::string_view glyph;
  FontFamily family;
};
FileKindLook file_kind_look(FileKind kind, const Palette& p);

// A tinted square tile with the kind's glyph. Senses hover only.
Response file_icon(FileKind kind, float size);

}  // namespace mireloft
