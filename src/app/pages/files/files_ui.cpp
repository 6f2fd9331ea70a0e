/*
 * Draws the My files page with Dear ImGui each frame and passes its clicks to the page logic in
 * files_page.cpp. The rows, the column header and the selection bar collect FilesAction values
 * while they draw and apply them only after their drawing ends; files_table draws its rows from a
 * copy of the entries. State that must outlast a frame lives in ImGui's per-window state storage
 * under ids taken from the current ID stack: a held row button, the last generation whose rows
 * were drawn, and when a folder was last opened. The name dialog is a modal popup whose content is
 * moved out of the view while it is drawn and put back only while it stays open.
 */
#include "app/pages/files/files_ui.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/pages/files/files_page.h"
#include "i18n/strings.h"
#include "theme/icons.h"
#include "util/format.h"
#include "widgets/badges.h"
#include "widgets/buttons.h"
#include "widgets/clipped_text.h"
#include "widgets/controls.h"
#include "widgets/inputs.h"
#include "widgets/page_frame.h"
#include "widgets/progress.h"
#include "widgets/row_layout.h"
#include "widgets/surfaces.h"
#include "widgets/text_utils.h"
#include "widgets/tooltip.h"
#include "widgets/view_parts.h"

namespace mireloft::app {

namespace {

// Every row has this fixed height, which the list clipper also uses to place the rows it does not
// draw.
constexpr float kRowHeight = 52.0f;
// The band above the rows: the rows' child starts this far down, and the header is drawn into the
// band afterwards.
constexpr float kHeaderHeight = 34.0f;

// Places items from a right edge leftwards, each centred on a row.
class RightToLeft {
 public:
  // `right` is where the first item ends; each item is centred vertically on the band that starts
  // at `top` and is `height` high.
  RightToLeft(float right, float top, float height, float gap) : x_(right), top_(top), height_(height), gap_(gap) {}
  // Moves the cursor to where the next item of this size goes.
  void next(float width, float height) {
    // Example: right 500, gap 6: a 30-wide item goes at x 470 and the cursor moves to 464, so the
    // next 30-wide item goes at 434; vertical offsets are rounded to whole points.
    x_ -= width;
    ImGui::SetCursorScreenPos(ImVec2(x_, top_ + std::round((height_ - height) * 0.5f)));
    x_ -= gap_;
  }
  // The left edge of the last placed item, undoing the gap that next() already took; before any
  // item it is the right edge plus the gap.
  float left() const { return x_ + gap_; }

 private:
  float x_;
  float top_;
  float height_;
  float gap_;
};

// One line of text cut with an ellipsis at `max_x`.
void paint_clipped(ImVec2 pos, std::string_view text, FontRef font, Color color, float max_x) {
  paint_clipped_text(painter(), pos, max_x, text, font, color);
}

void paint_right_aligned(float right, float centre_y, std::string_view text, FontRef font, Color color) {
  // Measured first, so the text ends at `right` and is centred on centre_y by its own height.
  const Galley g = galley(text, font);
  paint_galley(painter(), ImVec2(right - g.size.x, centre_y - g.size.y * 0.5f), g, color);
}

// ---- header controls and toolbar

void files_header_controls(AppCore& core, FilesView& v, UploadsView& uploads) {
  const Strings& s = *core.strings;
  const float row_h = 38.0f;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  float x = start.x;
  // Laid out in reading order; the rightmost item is "Upload here".
  place_centred(x, start.y, row_h, 38.0f);
  // 240 points wide, centred in the 38-high row; x advances by the same 240 after it.
  const Response search = text_field("search", v.search, icon::MAGNIFYING_GLASS, s.files_search, 240.0f);
  // Tested every frame: search_starts decides from this frame's focus loss, Enter and edit.
  if (search_starts(search.lost_focus, enter_pressed(), search.changed, v.search.empty())) files_start_search(core, v);
  x += 240.0f;
  if (!v.trash) {
    x += 6.0f;
    place_centred(x, start.y, row_h, 34.0f);
    if (button(ButtonKind::Secondary, icon::FOLDER_PLUS, s.files_new_folder, 0.0f, 34.0f).clicked)
      v.dialog = FilesDialog(dialog::NewFolder{});
    x += button_width(icon::FOLDER_PLUS, s.files_new_folder, 34.0f) + 6.0f;
    place_centred(x, start.y, row_h, 34.0f);
    if (button(ButtonKind::Primary, icon::UPLOAD_SIMPLE, s.files_upload_here, 0.0f, 34.0f).clicked)
      upload_into_open_folder(core, v, uploads);
    x += button_width(icon::UPLOAD_SIMPLE, s.files_upload_here, 34.0f);
  }
  // The row is closed at the width actually laid out, which is narrower in the trash.
  close_row(start, x - start.x, row_h);
}

void files_toolbar(AppCore& core, FilesView& v, const Palette& p) {
  const Strings& s = *core.strings;
  const float row_h = 30.0f;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = available_width();
  ImGui::PushID("files-toolbar");

  // files_toolbar_actions, right to left.
  RightToLeft rtl(start.x + width, start.y, row_h, 6.0f);
  // The refresh button always takes the right edge; the trash button and, while loading, the
  // spinner follow it leftwards.
  rtl.next(30.0f, 30.0f);
  if (icon_button(icon::ARROWS_CLOCKWISE, s.refresh).clicked) files_refresh(core, v);
  if (!v.trash) {
    rtl.next(button_width(icon::TRASH, s.files_trash, 30.0f), 30.0f);
    if (button(ButtonKind::Ghost, icon::TRASH, s.files_trash, 0.0f, 30.0f).clicked) files_set_trash(core, v, true);
  }
  if (v.loading) {
    rtl.next(16.0f, 16.0f);
    spinner(16.0f, p.accent);
  }
  // Where the right-hand group begins; the breadcrumbs are clipped 8 points short of it, so a long
  // path never draws under those buttons.
  const float actions_left = rtl.left();

  // Breadcrumbs, or the way back from the trash.
  float x = start.x;
  if (v.trash) {
    place_centred(x, start.y, row_h, 30.0f);
    if (button(ButtonKind::Ghost, icon::ARROW_LEFT, s.files_back_to_files, 0.0f, 30.0f).clicked)
      files_set_trash(core, v, false);
  } else {
    ImGui::PushClipRect(ImVec2(start.x, start.y), ImVec2(actions_left - 8.0f, start.y + row_h), true);
    const std::vector<Crumb> crumbs = v.crumbs;  // a click below changes them
    // Glyph and text are measured as one string so each crumb can be centred on the row and x
    // advanced by its width; the colour passed plays no part in the size.
    auto crumb_size = [](std::string_view glyph, std::string_view text, bool current) {
      std::string shown(glyph);
      shown.append(text);
      return icon_text(shown, 13.5f, current ? FontFamily::SemiBold : FontFamily::Medium, WHITE).size();
    };
    {
      // The root crumb is the current one only when no folder crumb exists.
      const ImVec2 sz = crumb_size(icon::HARD_DRIVES, s.up_root, crumbs.empty());
      place_centred(x, start.y, row_h, sz.y);
      if (breadcrumb_item(icon::HARD_DRIVES, s.up_root, crumbs.empty()).clicked) files_open_root(core, v);
      x += sz.x;
    }
    for (std::size_t i = 0; i < crumbs.size(); ++i) {
      const bool current = i + 1 == crumbs.size();
      x += 4.0f;
      const Galley sep = galley(icon::CARET_RIGHT, FontRef{13.0f, FontFamily::Icons});
      place_centred(x, start.y, row_h, sep.size.y);
      label(icon::CARET_RIGHT, FontRef{13.0f, FontFamily::Icons}, p.text_faint);
      x += sep.size.x + 4.0f;
      ImGui::PushID(static_cast<int>(i));
      const ImVec2 sz = crumb_size({}, crumbs[i].name, current);
      place_centred(x, start.y, row_h, sz.y);
      if (breadcrumb_item({}, crumbs[i].name, current).clicked) files_open_folder(core, v, crumbs[i].id);
      ImGui::PopID();
      x += sz.x;
    }
    ImGui::PopClipRect();
  }
  ImGui::PopID();
  close_row(start, width, row_h);
}

void files_error_banner(std::string_view text, const Palette& p) {
  FrameStyle st;
  st.fill = p.danger_soft;
  st.corner_radius = 10.0f;
  st.margin_left = st.margin_right = 14.0f;
  st.margin_top = st.margin_bottom = 10.0f;
  st.fill_width = true;
  FrameScope frame(st);
  // The row takes the taller of the icon and the text, so both can be centred on it.
  const float h = std::max(galley(icon::WARNING_CIRCLE, FontRef{16.0f, FontFamily::IconsFill}).size.y,
                           galley(text, FontRef{13.0f, FontFamily::Medium}).size.y);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const Galley g = galley(icon::WARNING_CIRCLE, FontRef{16.0f, FontFamily::IconsFill});
  place_centred(start.x, start.y, h, g.size.y);
  label(icon::WARNING_CIRCLE, FontRef{16.0f, FontFamily::IconsFill}, p.danger);
  const float tx = start.x + g.size.x + 8.0f;
  const Galley t = galley(text, FontRef{13.0f, FontFamily::Medium});
  ImGui::SetCursorScreenPos(ImVec2(tx, start.y + std::round((h - t.size.y) * 0.5f)));
  // The text gets all the width left after the icon, never a negative width.
  const Response r = allocate(ImVec2(std::max(available_width(), 0.0f), t.size.y), Sense::Hover, 0);
  if (r.visible)
    paint_clipped(r.rect.Min, text, FontRef{13.0f, FontFamily::Medium}, p.danger, std::max(r.rect.Max.x, tx + 1.0f));
  close_row(start, 1.0f, h);
}

FrameStyle list_card_style(const Palette& p, bool dark) {
  // The shared card frame with tighter margins, stretched over the full width.
  FrameStyle st = card_frame(p, dark);
  st.margin_left = st.margin_right = 6.0f;
  st.margin_top = st.margin_bottom = 4.0f;
  st.fill_width = true;
  return st;
}

// ---- the table

struct TableCopy {
  // The rows are drawn from this copy, taken before drawing, together with the trash flag of that
  // moment.
  std::vector<Entry> entries;
  bool trash = false;
};

// The titles stand over their values: `scrollbar` is the width the rows below lose
// to their scroll bar.
void column_header(const FilesView& v, const Strings& s, const Palette& p, float scrollbar,
                   std::vector<FilesAction>& actions) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = std::max(available_width(), 0.0f);
  const float L = start.x;
  // R leaves out the scroll bar, so the titles' right edges match the cells drawn inside the
  // narrower child.
  const float R = start.x + width - scrollbar;
  const float cy = start.y + kHeaderHeight * 0.5f;
  // A local copy: a click turns into a SelectAll action with the new value, applied with the rows'
  // actions after the table.
  bool all = files_all_selected(v);
  // Placed 23 - 9 points from the left and 9 above the centre line, the same place as each row's
  // checkbox.
  ImGui::SetCursorScreenPos(ImVec2(L + 23.0f - 9.0f, cy - 9.0f));
  if (checkbox("all", all).changed) actions.push_back(files_action::SelectAll{all});
  ImDrawList* dl = painter();
  const FontRef font{11.0f, FontFamily::SemiBold};
  const Galley name = galley(to_upper_unicode(s.name), font);
  paint_galley(dl, ImVec2(L + 46.0f, cy - name.size.y * 0.5f), name, p.text_faint);
  // Right edges 354, 264 and 160 points in from R are the same ones the rows use for size,
  // downloads and date.
  paint_right_aligned(R - 354.0f, cy, to_upper_unicode(s.size), font, p.text_faint);
  paint_right_aligned(R - 264.0f, cy, to_upper_unicode(s.files_downloads), font, p.text_faint);
  paint_right_aligned(R - 160.0f, cy, to_upper_unicode(s.files_created), font, p.text_faint);
  line_segment(dl, ImVec2(L, start.y + kHeaderHeight - 0.5f), ImVec2(L + width, start.y + kHeaderHeight - 0.5f), 1.0f,
               p.border);
  close_row(start, width, kHeaderHeight);
}

// What every row needs beyond its entry, built once per table; open_allowed is decided once for
// the whole frame.
struct RowContext {
  const ApiClient& api;
  const Strings& s;
  const Palette& p;
  const FilesView& v;
  bool trash = false;
  bool open_allowed = true;
};

// The row's buttons; true while one of them is held down.
bool file_row_actions(const RowContext& c, const Entry& e, float right, float top, std::vector<FilesAction>& actions) {
  // Buttons run leftwards from `right`, 2 points apart, each centred on the row.
  RightToLeft rtl(right, top, kRowHeight, 2.0f);
  bool held = false;
  // Each call places its button first, so the first one called is the rightmost; once any button
  // reports held, held stays true.
  auto row_button = [&](std::string_view glyph, std::string_view tip, std::optional<Color> tint = std::nullopt) {
    rtl.next(30.0f, 30.0f);
    const Response r = icon_button(glyph, tip, tint);
    held = held || r.held;
    return r.clicked;
  };
  // Outside the trash: delete, rename, copy link and download, right to left; in the trash: delete
  // forever and restore.
  if (!c.trash) {
    if (row_button(icon::TRASH, c.s.files_delete))
      actions.push_back(files_action::Dialog{dialog::Delete{{e.numericId}, false}});
    if (row_button(icon::PENCIL_SIMPLE, c.s.files_rename))
      // The page opens it with the item's name as the service gave it.
      actions.push_back(files_action::Dialog{dialog::Rename{e, {}, {}}});
    // The link is built now from this entry, not from the selection.
    if (row_button(icon::LINK_SIMPLE, c.s.copy_link)) actions.push_back(files_action::CopyLinks{entry_link(c.api, e)});
    if (row_button(icon::DOWNLOAD_SIMPLE, c.s.files_download, c.p.accent))
      actions.push_back(files_action::Download{{e}});
  } else {
    if (row_button(icon::TRASH, c.s.files_delete_forever, c.p.danger))
      actions.push_back(files_action::Dialog{dialog::Delete{{e.numericId}, true}});
    if (row_button(icon::ARROW_U_UP_LEFT, c.s.files_restore, c.p.accent))
      actions.push_back(files_action::Restore{{e.numericId}});
  }
  return held;
}

void mark(std::string_view glyph, std::string_view tip, float x, float cy, const Palette& p) {
  const Galley g = galley(glyph, FontRef{13.0f, FontFamily::Icons});
  ImGui::SetCursorScreenPos(ImVec2(x, cy - g.size.y * 0.5f));
  const Response r = label(glyph, FontRef{13.0f, FontFamily::Icons}, p.text_faint);
  if (r.hovered) tooltip_for(r.rect, tip);
}

// One row, keyed by the entry's numeric id.
void file_row(const RowContext& c, const Entry& e, bool last, bool window_hovered, std::vector<FilesAction>& actions) {
  // The id's text keys the row's checkbox, buttons and held flag to the entry, not to the row's
  // position in the list.
  ImGui::PushID(std::to_string(e.numericId).c_str());
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = std::max(available_width(), 0.0f);
  const float L = start.x;
  const float R = start.x + width;
  const float cy = start.y + kRowHeight * 0.5f;
  // The whole row is allocated first for its rectangle; every control is then placed over it with
  // SetCursorScreenPos.
  const Response row = allocate(ImVec2(width, kRowHeight), Sense::Hover, 0);
  // A pressed button makes the list stop counting as hovered until it is released:
  // the row keeps its buttons (and its look) while one of them is held, or the button
  // would vanish before its click.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID held_key = ImGui::GetID("button-held");
  // The flag written by the previous frame: a button pressed then keeps this row counted as
  // hovered now.
  const bool button_held = storage->GetBool(held_key, false);
  const bool hovered = (window_hovered && ImGui::IsMouseHoveringRect(row.rect.Min, row.rect.Max)) || button_held;
  const bool selected = c.v.selected.count(e.numericId) != 0;
  const bool folder = e.is_folder();
  ImDrawList* dl = painter();

  const ImRect fill(ImVec2(L, start.y + 1.0f), ImVec2(R, start.y + kRowHeight - 1.0f));
  // A selected row keeps the accent fill even while hovered.
  if (selected)
    fill_rect(dl, fill, 9.0f, c.p.accent_soft);
  else if (hovered)
    fill_rect(dl, fill, 9.0f, c.p.raised);

  // Checkbox.
  bool checked = selected;
  ImGui::SetCursorScreenPos(ImVec2(L + 23.0f - 9.0f, cy - 9.0f));
  // The action carries the box's new state; the selection itself changes only when the actions are
  // applied.
  if (checkbox("sel", checked).changed) actions.push_back(files_action::SetSelected{e.numericId, checked});

  // Name cell: tile, name, marks.
  ImGui::SetCursorScreenPos(ImVec2(L + 46.0f, cy - 16.0f));
  file_icon(folder ? FileKind::Folder : file_kind_of(e.display_name()), 32.0f);
  const std::string name = e.display_name();
  const FontRef name_font{13.5f, FontFamily::Medium};
  const Galley ng = galley(name, name_font);
  const float mark_w = galley(icon::LOCK_SIMPLE, FontRef{13.0f, FontFamily::Icons}).size.x + 6.0f;
  // Each of the private and password marks reserves the lock icon's width plus 6.
  const float marks = (e.visibility == "private" ? mark_w : 0.0f) + (e.password ? mark_w : 0.0f);
  const float name_x = L + 46.0f + 32.0f + 4.0f + 6.0f;
  // The name ends 450 points before R, less its marks, leaving room for the value columns and the
  // buttons; it never ends before name_x + 1. Example: R 1000 and two 20-point marks give a
  // name_max of 510.
  const float name_max = std::max(R - 450.0f - marks, name_x + 1.0f);
  // A short name takes only its own width, so the marks follow it directly.
  const float name_w = std::min(ng.size.x, name_max - name_x);
  ImGui::SetCursorScreenPos(ImVec2(name_x, cy - ng.size.y * 0.5f));
  const bool name_clickable = folder && !c.trash;
  // Only a folder's name outside the trash is clickable, with its own id; any other name only
  // senses hover, under id 0.
  const Response name_r =
      allocate(ImVec2(std::max(name_w, 1.0f), ng.size.y), name_clickable ? Sense::Click : Sense::Hover,
               name_clickable ? ImGui::GetID("name") : 0);
  paint_clipped(name_r.rect.Min, name, name_font, c.p.text, name_max);
  hand_cursor_if(name_clickable && name_r.hovered);
  // A click on the name opens the folder only once the quiet time after the last opening has
  // passed.
  if (name_clickable && name_r.clicked && c.open_allowed) actions.push_back(files_action::OpenFolder{e.numericId});
  float mx = name_x + name_w + 6.0f;
  if (e.visibility == "private") {
    mark(icon::LOCK_SIMPLE, c.s.files_private, mx, cy, c.p);
    mx += mark_w;
  }
  if (e.password) mark(icon::KEY, c.s.files_locked, mx, cy, c.p);

  // Size, downloads, date.
  const FontRef cell{13.0f, FontFamily::Proportional};
  const std::string dash = "\u2014";
  // Folders show an em dash for size and downloads; the date cell uses the purge date in the
  // trash.
  paint_right_aligned(R - 354.0f, cy, folder ? dash : format_size(e.size), cell, c.p.text_muted);
  paint_right_aligned(R - 264.0f, cy, folder ? dash : std::to_string(e.downloads), cell, c.p.text_muted);
  paint_right_aligned(R - 160.0f, cy, files_date_text(e, c.trash), cell, c.p.text_muted);

  // The buttons are drawn only on selected or hovered rows; when they are not drawn nothing is
  // held, so the stored flag is cleared.
  const bool held_now = (selected || hovered) && file_row_actions(c, e, R - 10.0f, start.y, actions);
  if (held_now != button_held) storage->SetBool(held_key, held_now);

  // A double-click on a folder's row (not on one of its controls) opens it.
  if (hovered && folder && !c.trash && c.open_allowed && ImGui::IsMouseDoubleClicked(0) && !ImGui::IsAnyItemHovered())
    actions.push_back(files_action::OpenFolder{e.numericId});

  // No separator is drawn under the last row or under a selected row, whose fill already sets it
  // apart; the line starts at the name column.
  if (!last && !selected)
    line_segment(dl, ImVec2(L + 46.0f, start.y + kRowHeight - 0.5f), ImVec2(R - 8.0f, start.y + kRowHeight - 0.5f),
                 1.0f, scale_color(c.p.border, 178.0f / 255.0f));
  ImGui::PopID();
  close_row(start, width, kRowHeight);
}

// The key of the instant at which a click last opened a folder, in the page's storage.
ImGuiID open_guard_key() { return ImGui::GetID("folder-opened-at"); }

// Folder-opening clicks are ignored for a double-click's time from now.
void quiet_folder_opening() {
  // The time is ImGui's clock, kept as a float; the key and the storage are those of the window
  // and ID stack current at the call.
  ImGui::GetStateStorage()->SetFloat(open_guard_key(), static_cast<float>(ImGui::GetTime()));
}

// A new listing (another page, folder, search or view, a refresh) is shown from its
// top: the list's scroll goes back when the answer of a listing started since the
// rows were last drawn is in.
bool listing_starts_at_top(const FilesView& v) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID drawn_key = ImGui::GetID("rows-generation");
  const auto generation = static_cast<int>(v.generation);
  // The stored value defaults to the current generation, so a first draw does not scroll. While
  // loading nothing is written, so the last drawn generation survives until the answer arrives.
  if (v.loading || storage->GetInt(drawn_key, generation) == generation) {
    if (!v.loading) storage->SetInt(drawn_key, generation);
    return false;
  }
  // Example: rows drawn at generation 4; a refresh makes it 5 and sets loading, and frames until
  // the answer return false; the first frame after it returns true and stores 5.
  storage->SetInt(drawn_key, generation);
  return true;
}

void files_table(AppCore& core, FilesView& v, const Palette& p, float height) {
  const TableCopy copy{v.entries, v.trash};
  std::vector<FilesAction> actions;
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID guard_key = open_guard_key();
  const float stored = storage->GetFloat(guard_key, -1.0f);
  const std::optional<double> opened_at = stored < 0.0f ? std::nullopt : std::optional<double>(stored);
  const double now = ImGui::GetTime();
  const bool open_allowed = folder_open_allowed(opened_at, now, ImGui::GetIO().MouseDoubleClickTime);

  // The rows first, under the header's place, so that the header knows whether they
  // have a scroll bar this frame.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const RowContext ctx{*core.api, *core.strings, p, v, copy.trash, open_allowed};
  const bool to_top = listing_starts_at_top(v);
  // The rows' child starts below the header band; the header is painted into that gap once the
  // child is done.
  ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + kHeaderHeight));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  // -1 leaves the horizontal scroll as it is; only the vertical scroll goes back to the top.
  if (to_top) ImGui::SetNextWindowScroll(ImVec2(-1.0f, 0.0f));
  ImGui::BeginChild("files-rows", ImVec2(0.0f, std::max(height - kHeaderHeight, kRowHeight)), false);
  // Read inside the child, so it tells whether this frame's rows have a vertical scroll bar.
  const float scrollbar = ImGui::GetCurrentWindow()->ScrollbarY ? ImGui::GetStyle().ScrollbarSize : 0.0f;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  // Hover is taken for the child as a whole; each row then tests its own rectangle against the
  // mouse.
  const bool window_hovered = ImGui::IsWindowHovered();
  ImGuiListClipper clipper;
  // Only visible rows are submitted; the fixed height stands in for the others.
  clipper.Begin(static_cast<int>(copy.entries.size()), kRowHeight);
  while (clipper.Step())
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
      file_row(ctx, copy.entries[static_cast<std::size_t>(i)], static_cast<std::size_t>(i) + 1 == copy.entries.size(),
               window_hovered, actions);
  clipper.End();
  ImGui::PopStyleVar();
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  // The cursor after the child is saved, moved back for the header and restored, so what follows
  // comes below the rows.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(top);
  column_header(v, *core.strings, p, scrollbar, actions);
  ImGui::SetCursorScreenPos(after);

  // A folder opened this frame starts the quiet time at now, before the actions run and the
  // listing changes.
  for (const FilesAction& a : actions)
    if (std::holds_alternative<files_action::OpenFolder>(a)) storage->SetFloat(guard_key, static_cast<float>(now));
  apply_files_actions(core, v, actions);
}

void files_paging(AppCore& core, FilesView& v, const Palette& p, std::uint64_t pages) {
  const Strings& s = *core.strings;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = std::max(available_width(), 0.0f);
  ImGui::PushID("files-paging");
  // Next, the page text and previous are placed from the right edge leftwards.
  RightToLeft rtl(start.x + width, start.y, 30.0f, 6.0f);
  rtl.next(30.0f, 30.0f);
  // Next is disabled on or past the last page, previous on page 1.
  ImGui::BeginDisabled(v.page >= pages);
  const bool next = icon_button(icon::CARET_RIGHT, s.files_next).clicked;
  ImGui::EndDisabled();
  const std::string text =
      fill_placeholders(s.files_page, {{"p", std::to_string(v.page)}, {"n", std::to_string(pages)}});
  const Galley g = galley(text, FontRef{13.0f, FontFamily::Medium});
  rtl.next(g.size.x, g.size.y);
  label(text, FontRef{13.0f, FontFamily::Medium}, p.text_muted);
  rtl.next(30.0f, 30.0f);
  ImGui::BeginDisabled(v.page <= 1);
  const bool prev = icon_button(icon::CARET_LEFT, s.files_prev).clicked;
  ImGui::EndDisabled();
  ImGui::PopID();
  close_row(start, width, 30.0f);
  // Clicks are acted on after the row is closed, and are checked against the bounds again.
  if (next && v.page < pages) files_next_page(core, v);
  if (prev && v.page > 1) files_previous_page(core, v);
}

// ---- selection bar

// The bar floats this far above the window's bottom edge; its row of controls.
constexpr float kBarBottomGap = 24.0f;
// The bar's row is the frame height, but never under 32 points.
float bar_row_height() { return std::max(ImGui::GetFrameHeight(), 32.0f); }
// The top edge of the bar on the screen (its frame adds 10 above and below the row).
float selection_bar_top() { return ImGui::GetIO().DisplaySize.y - kBarBottomGap - bar_row_height() - 20.0f; }

void selection_bar(AppCore& core, FilesView& v, const Palette& p, bool dark) {
  const Strings& s = *core.strings;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The bar's bottom centre sits 24 points above the display's bottom edge, 118 points right of
  // its middle.
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f + 118.0f, display.y - kBarBottomGap), ImGuiCond_Always,
                          ImVec2(0.5f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  // The bar resizes to its content, never moves, takes no focus when it appears, saves no settings
  // and takes no navigation.
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  bool close = false;
  // The chosen action waits until the bar's window has ended and its style pushes are popped.
  std::optional<FilesAction> action;
  if (ImGui::Begin("selection-bar", nullptr, flags)) {
    FrameStyle st;
    st.fill = dark ? p.raised : p.sidebar_bg;
    st.stroke = Stroke{1.0f, white_alpha(20)};
    st.corner_radius = 16.0f;
    st.margin_left = st.margin_right = 14.0f;
    st.margin_top = st.margin_bottom = 10.0f;
    st.shadow = Shadow{ImVec2(0.0f, 10.0f), 30.0f, 0.0f, black_alpha(70)};
    FrameScope frame(st);
    // The count, the delete and the restore use every selected id, while download and copy links
    // use only the selected entries of this listing.
    const std::vector<std::int64_t> ids = selected_ids(v);
    const float row_h = bar_row_height();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    float x = start.x;
    // The count on an accent disc.
    place_centred(x, start.y, row_h, 26.0f);
    const Response disc = allocate(ImVec2(26.0f, 26.0f), Sense::Hover, 0);
    if (disc.visible) {
      fill_circle(painter(), disc.rect.GetCenter(), 13.0f, p.accent);
      paint_text_centered(painter(), disc.rect.GetCenter(), std::to_string(ids.size()),
                          FontRef{12.0f, FontFamily::SemiBold}, WHITE);
    }
    x += 26.0f + 6.0f;
    const std::string word = fill_placeholders(s.files_selected_short, {{"n", std::to_string(ids.size())}});
    const Galley wg = galley(word, FontRef{13.5f, FontFamily::Medium});
    place_centred(x, start.y, row_h, wg.size.y);
    label(word, FontRef{13.5f, FontFamily::Medium}, WHITE);
    x += wg.size.x + 6.0f + 10.0f + 6.0f;
    auto bar_button = [&](ButtonKind kind, std::string_view glyph, std::string_view text) {
      place_centred(x, start.y, row_h, 32.0f);
      const bool clicked = button(kind, glyph, text, 0.0f, 32.0f).clicked;
      x += button_width(glyph, text, 32.0f) + 6.0f;
      return clicked;
    };
    if (!v.trash) {
      if (bar_button(ButtonKind::Ghost, icon::DOWNLOAD_SIMPLE, s.files_download))
        action = files_action::Download{selected_entries(v)};
      if (bar_button(ButtonKind::Ghost, icon::LINK_SIMPLE, s.copy_links))
        action = files_action::CopyLinks{selected_links(*core.api, v)};
      if (bar_button(ButtonKind::Danger, icon::TRASH, s.files_delete))
        action = files_action::Dialog{dialog::Delete{ids, false}};
    } else {
      if (bar_button(ButtonKind::Ghost, icon::ARROW_U_UP_LEFT, s.files_restore)) action = files_action::Restore{ids};
      if (bar_button(ButtonKind::Danger, icon::TRASH, s.files_delete_forever))
        action = files_action::Dialog{dialog::Delete{ids, true}};
    }
    place_centred(x, start.y, row_h, 30.0f);
    // The close button drops the selection, which hides the bar from the next frame on.
    close = icon_button(icon::X, s.cancel, white_alpha(178)).clicked;
    x += 30.0f;
    close_row(start, x - start.x, row_h);
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  if (close) v.selected.clear();
  if (action) apply_files_action(core, v, std::move(*action));
}

// ---- name dialog

struct DialogLook {
  std::string_view glyph;
  Color color;
  std::string_view title;
};

DialogLook dialog_look(const FilesDialog& d, const Strings& s, const Palette& p) {
  if (std::holds_alternative<dialog::NewFolder>(d)) return {icon::FOLDER_PLUS, p.accent, s.files_new_folder};
  if (std::holds_alternative<dialog::Rename>(d)) return {icon::PENCIL_SIMPLE, p.accent, s.files_rename};
  const auto& del = std::get<dialog::Delete>(d);
  return {icon::TRASH, p.danger, del.permanent ? s.files_delete_forever : s.files_delete};
}

enum class DialogOutcome { Open, Confirmed, Closed };

DialogOutcome dialog_body(FilesDialog& d, const Strings& s, const Palette& p, ImRect& frame_rect) {
  const DialogLook look = dialog_look(d, s, p);
  FrameStyle st;
  st.fill = p.surface;
  st.stroke = Stroke{1.0f, p.border};
  st.corner_radius = 16.0f;
  st.margin_left = st.margin_right = st.margin_top = st.margin_bottom = 22.0f;
  st.shadow = Shadow{ImVec2(0.0f, 18.0f), 48.0f, 0.0f, black_alpha(70)};
  bool confirm = false;
  bool cancel = false;
  // The frame's top-left corner, kept so its rectangle can be rebuilt after the frame scope ends.
  const ImVec2 outer_start = ImGui::GetCursorScreenPos();
  {
    FrameScope frame(st);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 0.0f));
    const float W = 400.0f;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // Header: tinted tile, glyph, title.
    const Response tile = allocate(ImVec2(40.0f, 40.0f), Sense::Hover, 0);
    if (tile.visible) {
      fill_rect(painter(), tile.rect, 12.0f, scale_color(look.color, 33.0f / 255.0f));
      paint_text_centered(painter(), tile.rect.GetCenter(), look.glyph, FontRef{20.0f, FontFamily::IconsFill},
                          look.color);
    }
    const Galley tg = galley(look.title, FontRef{18.0f, FontFamily::SemiBold});
    ImGui::SetCursorScreenPos(ImVec2(start.x + 44.0f, start.y + std::round((40.0f - tg.size.y) * 0.5f)));
    label(look.title, FontRef{18.0f, FontFamily::SemiBold}, p.text);
    close_row(start, W, 40.0f);
    add_space(12.0f);

    // Computed again after the field has edited the name, so the button follows this frame's text.
    bool enabled = dialog_can_confirm(d);
    if (auto* named = std::get_if<dialog::NewFolder>(&d)) {
      label(s.files_folder_name, FontRef{12.5f, FontFamily::Medium}, p.text);
      add_space(6.0f);
      // While nothing else is active, the field takes the keyboard focus, so typing goes straight
      // into it.
      if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
      const Response f = text_field("name", named->name, icon::FOLDER_SIMPLE, "", W);
      enabled = dialog_can_confirm(d);
      // Enter confirms only a valid name; leaving the field without Enter does nothing.
      if (f.lost_focus && enter_pressed() && enabled) confirm = true;
    } else if (auto* rename = std::get_if<dialog::Rename>(&d)) {
      label(s.files_new_name, FontRef{12.5f, FontFamily::Medium}, p.text);
      add_space(6.0f);
      if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
      const Response f = text_field("name", rename->name, icon::PENCIL_SIMPLE, "", W);
      enabled = dialog_can_confirm(d);
      if (f.lost_focus && enter_pressed() && enabled) confirm = true;
    } else {
      const auto& del = std::get<dialog::Delete>(d);
      const std::string text = fill_placeholders(del.permanent ? s.files_confirm_purge : s.files_confirm_delete,
                                                 {{"n", std::to_string(del.ids.size())}});
      wrapped_label(text, FontRef{13.5f}, p.text_muted, W);
    }
    add_space(18.0f);

    // Buttons, right to left.
    const ImVec2 row = ImGui::GetCursorScreenPos();
    RightToLeft rtl(start.x + W, row.y, 34.0f, 8.0f);
    const bool is_delete = std::holds_alternative<dialog::Delete>(d);
    const ButtonKind kind = is_delete ? ButtonKind::Danger : ButtonKind::Primary;
    const std::string_view glyph = is_delete ? icon::TRASH : icon::CHECK;
    const std::string_view text = is_delete ? look.title : s.save;
    rtl.next(button_width(glyph, text, 34.0f), 34.0f);
    ImGui::BeginDisabled(!enabled);
    if (button(kind, glyph, text, 0.0f, 34.0f).clicked && enabled) confirm = true;
    ImGui::EndDisabled();
    rtl.next(button_width({}, s.cancel, 34.0f), 34.0f);
    if (button(ButtonKind::Ghost, {}, s.cancel, 0.0f, 34.0f).clicked) cancel = true;
    close_row(row, W, 34.0f);
    ImGui::PopStyleVar();
  }
  // Runs from the frame's start to the last item's corner; a click outside it that is over no item
  // counts as a backdrop click.
  frame_rect = ImRect(outer_start, ImGui::GetItemRectMax());
  // A confirm wins over Escape or a backdrop click in the same frame.
  if (confirm) return DialogOutcome::Confirmed;
  const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  const bool backdrop =
      ImGui::IsMouseClicked(0) && !frame_rect.Contains(ImGui::GetIO().MousePos) && !ImGui::IsAnyItemHovered();
  if (cancel || escape || backdrop) return DialogOutcome::Closed;
  return DialogOutcome::Open;
}

void name_dialog(AppCore& core, FilesView& v, const Palette& p) {
  const char* id = "files-dialog";
  if (!v.dialog) {
    // Dropped from outside (a sign-out): close the window too.
    if (ImGui::IsPopupOpen(id)) {
      if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoDecoration)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
      }
    }
    return;
  }
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // Room around the frame for its shadow; clicks there count as the backdrop.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(48.0f, 48.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(0, 0, 0, 0));
  // The dialog is taken out of the view while it is drawn and goes back only if it stays open, so
  // a confirm or a close leaves v.dialog empty; the confirm works from the taken copy.
  std::optional<FilesDialog> d = std::move(v.dialog);
  v.dialog.reset();
  DialogOutcome outcome = DialogOutcome::Open;
  const bool open = ImGui::BeginPopupModal(
      id, nullptr,
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  // The style pushes are popped right after BeginPopupModal, whether or not the popup opened, so
  // the push and pop counts stay equal.
  ImGui::PopStyleColor(1);
  ImGui::PopStyleVar(2);
  // In a frame where the popup does not begin, the outcome stays Open, so the dialog is kept for
  // the next frame.
  if (open) {
    ImRect frame_rect;
    outcome = dialog_body(*d, *core.strings, p, frame_rect);
    if (outcome != DialogOutcome::Open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  // The dialog closes on the first press of a double-click on its backdrop: the
  // second must not open the folder under it.
  if (outcome != DialogOutcome::Open) quiet_folder_opening();
  if (outcome == DialogOutcome::Confirmed)
    confirm_files_dialog(core, v, *d);
  else if (outcome == DialogOutcome::Open)
    v.dialog = std::move(d);
  // A closed dialog asks for another frame, so the page is drawn again without it.
  if (outcome != DialogOutcome::Open) request_redraw();
}

}  // namespace

void files_page_ui(AppCore& core, FilesView& v, UploadsView& uploads) {
  const Palette& p = palette_for();
  const bool dark = dark_in_force();
  const Strings& s = *core.strings;

  // A page past the last one shows nothing: go back to the last that exists.
  settle_files_page(core, v);
  // A first visit, with nothing loaded and nothing loading, starts a listing.
  if (!v.loaded && !v.loading) load_files(core, v);

  ImGui::PushID("files-page");
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  page_header_row("files-header", files_title(v, s), fill_placeholders(s.files_items, {{"n", std::to_string(v.total)}}),
                  [&] { files_header_controls(core, v, uploads); });
  add_space(12.0f);
  files_toolbar(core, v, p);
  add_space(8.0f);
  if (v.error) {
    files_error_banner(*v.error, p);
    add_space(8.0f);
  }
  const std::uint64_t pages = files_page_count(v.total, v.per_page);
  // The paging row shows only from two pages on.
  const bool paging = pages >= 2;
  if (!v.entries.empty()) {
    const float avail = ImGui::GetContentRegionAvail().y;
    // While the selection bar shows, the list and the paging row end above it, so
    // that it covers no row.
    const float page_bottom = ImGui::GetCursorScreenPos().y + avail;
    // Example: with the page's bottom at 900 and the bar's top at 820, bar_room is 900 - 812 = 88,
    // which is taken off the card's height.
    const float bar_room = v.selected.empty() ? 0.0f : std::max(page_bottom - (selection_bar_top() - 8.0f), 0.0f);
    const float card_h = std::max(avail - (paging ? 44.0f : 0.0f) - bar_room, 120.0f);
    FrameScope frame(list_card_style(p, dark));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    files_table(core, v, p, card_h - 10.0f);
    ImGui::PopStyleVar();
  } else if (v.loading) {
    FrameScope frame(list_card_style(p, dark));
    skeleton_rows(8, kRowHeight);
  } else if (v.trash) {
    empty_state(icon::TRASH, s.files_trash_empty_title, s.files_trash_empty);
  } else {
    empty_state(icon::FOLDER_OPEN, s.files_empty_title, s.files_empty);
  }
  if (paging) {
    add_space(8.0f);
    files_paging(core, v, p, pages);
  }
  ImGui::PopStyleVar();
  // The bar is drawn after the page's spacing pop, and only while something is selected.
  if (!v.selected.empty()) selection_bar(core, v, p, dark);
  // Called every frame, with or without a dialog, so a dialog dropped from outside also closes its
  // popup.
  name_dialog(core, v, p);
  ImGui::PopID();
}

}  // namespace mireloft::app
