/*
 * Draws the parts that the transfer lists share, on Dear ImGui and the app's widget helpers. A
 * page calls transfer_toolbar and transfer_filter_chips near its top, then transfer_rows with a
 * key and a row callback. The upload row's callback calls begin_row, which allocates the card and
 * returns a RowFrame of column edges. It fills that frame with row_status_text, row_progress and
 * buttons placed by place_row_button, then calls end_row to put the cursor back below the card.
 * Rows have one fixed height so the clipper can skip those out of view.
 */
#include "app/pages/transfers/transfer_list_ui.h"

#include <algorithm>
#include <array>

#include "i18n/strings.h"
#include "theme/icons.h"
#include "widgets/buttons.h"
#include "widgets/clipped_text.h"
#include "widgets/controls.h"
#include "widgets/progress.h"
#include "widgets/row_id.h"
#include "widgets/tooltip.h"

namespace mireloft::app {

namespace {

// Both transfer_rows (for the clipper's step) and begin_row (for the allocation) use this height,
// so the clipper's idea of where rows sit matches the cards actually laid out.
constexpr float kRowHeight = 70.0f;

}  // namespace

ListCommand transfer_toolbar(const Strings& s) {
  // Stays None unless one of the three buttons is clicked in this frame.
  ListCommand command = ListCommand::None;
  if (button(ButtonKind::Ghost, icon::PLAY, s.resume_all, 0.0f, 34.0f).clicked) command = ListCommand::ResumeAll;
  add_space_x(6.0f);
  if (button(ButtonKind::Ghost, icon::PAUSE, s.pause_all, 0.0f, 34.0f).clicked) command = ListCommand::PauseAll;
  add_space_x(6.0f);
  if (button(ButtonKind::Ghost, icon::BROOM, s.clear_finished, 0.0f, 34.0f).clicked)
    command = ListCommand::ClearFinished;
  return command;
}

void transfer_filter_chips(const Strings& s, const FilterCounts& c, TransferFilter& filter) {
  // Each label is the option's name, two spaces, then its count; a count of 3 appends "  3".
  const std::string l0 = std::string(s.filter_all) + "  " + std::to_string(c.all);
  const std::string l1 = std::string(s.filter_active) + "  " + std::to_string(c.in_progress);
  const std::string l2 = std::string(s.filter_done) + "  " + std::to_string(c.done);
  const std::string l3 = std::string(s.filter_failed) + "  " + std::to_string(c.failed);
  const std::array<SegmentOption<TransferFilter>, 4> options{{{TransferFilter::All, l0},
                                                              {TransferFilter::InProgress, l1},
                                                              {TransferFilter::Done, l2},
                                                              {TransferFilter::Failed, l3}}};
  segmented<TransferFilter>(filter, options);
}

void transfer_rows(const char* id, std::size_t count, const std::function<std::uint64_t(std::size_t)>& key,
                   const std::function<void(std::size_t)>& row) {
  // A child window with zero size takes the remaining space and scrolls by itself, so the clipper
  // works against this area rather than the whole page.
  ImGui::BeginChild(id, ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_NoBackground);
  ImGuiListClipper clipper;
  // The clipper's step is a row plus the vertical item spacing, because consecutive rows sit that
  // far apart; with a spacing of 8 it steps 78 points.
  clipper.Begin(static_cast<int>(count), kRowHeight + ImGui::GetStyle().ItemSpacing.y);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const auto index = static_cast<std::size_t>(i);
      // Scopes the row's widgets under its task key rather than its index, so their IDs stay with
      // the task when filtering shifts the indices.
      const RowIdScope scope(key(index));
      row(index);
    }
  }
  clipper.End();
  ImGui::EndChild();
}

Color tone_color(const Palette& p, Tone tone) {
  switch (tone) {
    case Tone::Warning:
      return p.warning;
    case Tone::Danger:
      return p.danger;
    case Tone::Accent:
      return p.accent_text;
    case Tone::Muted:
      break;
  }
  // Muted falls through to the muted text colour.
  return p.text_muted;
}

std::optional<RowFrame> begin_row(const RowLook& look) {
  const float row_w = available_width();
  const Response r = allocate(ImVec2(row_w, kRowHeight), Sense::Hover, 0);
  // Returns before anything is painted, so the caller gets no frame and has nothing to finish; the
  // upload row returns at once in that case.
  if (!r.visible) return std::nullopt;
  const Palette& p = palette_for();
  RowFrame f;
  f.rect = r.rect;
  // Recorded right after the allocation, before the tile, name, chip and buttons move the cursor
  // around, so end_row can put the layout back below the card.
  f.after = ImGui::GetCursorScreenPos();
  ImDrawList* dl = painter();
  fill_rect(dl, r.rect, 12.0f, p.surface);
  // The border strengthens only when the look asks for it and the pointer is over the card.
  stroke_rect_inside(dl, r.rect, 12.0f, 1.0f, look.hover_border && r.hovered ? p.border_strong : p.border);
  const float left = r.rect.Min.x;
  const float right = r.rect.Max.x;
  const float top = r.rect.Min.y;
  f.centre_y = r.rect.GetCenter().y;
  // The progress column takes 27% of the row, kept between 170 and 300 points: a 1000-point row
  // gives 270, and a 500-point row gives 135, raised to 170.
  f.progress_width = std::clamp(0.27f * row_w, 170.0f, 300.0f);
  // Columns are laid out from the right: the buttons' room, then the progress column, then a
  // 20-point gap where the name column ends. The name starts 66 points in, past the 40-point kind
  // tile placed at 14.
  f.progress_right = right - look.actions_width;
  f.progress_left = f.progress_right - f.progress_width;
  f.info_left = left + 66.0f;
  f.info_right = f.progress_left - 20.0f;

  // Kind tile.
  ImGui::SetCursorScreenPos(ImVec2(left + 14.0f, f.centre_y - 20.0f));
  file_icon(file_kind_of(look.name), 40.0f);

  // The name, its tooltip, and the chip under it.
  const FontRef name_font{14.0f, FontFamily::Medium};
  // The name's measured size gives both the tooltip's hover area and the chip's top, 5 points
  // under the name.
  const Galley name_g = galley(line_start(look.name), name_font);
  paint_clipped_text(dl, ImVec2(f.info_left, top + 12.0f), f.info_right, look.name, name_font, p.text);
  if (look.tooltip) {
    // The hover rectangle stops at the name column's end even when the name is wider and cut.
    const ImRect name_rect(ImVec2(f.info_left, top + 12.0f),
                           ImVec2(std::min(f.info_left + name_g.size.x, f.info_right), top + 12.0f + name_g.size.y));
    // Requires this window to be hovered as well, so a window or popup lying over the row does not
    // open the tooltip.
    if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(name_rect.Min, name_rect.Max))
      tooltip_for(name_rect, *look.tooltip);
  }
  ImGui::SetCursorScreenPos(ImVec2(f.info_left, top + 12.0f + name_g.size.y + 5.0f));
  // Only the chip's rectangle is kept; row_status_text places the status text 8 points to its
  // right.
  f.chip = chip(look.badge, look.running).rect;
  return f;
}

void row_status_text(const RowFrame& frame, std::string_view text, Color color) {
  const FontRef font{12.5f, FontFamily::Proportional};
  const Galley g = galley(line_start(text), font);
  paint_clipped_text(painter(), ImVec2(frame.chip.Max.x + 8.0f, frame.chip.GetCenter().y - g.size.y * 0.5f),
                     frame.info_right, text, font, color);
}

void row_progress(const RowFrame& frame, float fraction, std::string_view figures, std::string_view bar_key, Color bar,
                  bool running) {
  const Palette& p = palette_for();
  ImDrawList* dl = painter();
  const float left = frame.progress_left;
  const float right = frame.progress_right;
  const float line_h = ImGui::GetFrameHeight();
  const float line_top = frame.rect.Min.y + 14.0f;
  const std::string pct = percent_text(fraction);
  const Galley pct_g = galley(pct, FontRef{13.0f, FontFamily::SemiBold});
  paint_galley(dl, ImVec2(left, line_top + (line_h - pct_g.size.y) * 0.5f), pct_g, p.text);
  const FontRef figures_font{12.0f, FontFamily::Proportional};
  const Galley figures_g = galley(figures, figures_font);
  // Right-aligns the figures, but never closer than 8 points past the percentage; a wider text is
  // then cut at the column's right edge.
  const float figures_x = std::max(right - figures_g.size.x, left + pct_g.size.x + 8.0f);
  paint_clipped_text(dl, ImVec2(figures_x, line_top + (line_h - figures_g.size.y) * 0.5f), right, figures, figures_font,
                     p.text_muted);
  // The bar goes 8 points under the text line, but no lower than 20 points above the card's
  // bottom, so it stays inside the row.
  ImGui::SetCursorScreenPos(ImVec2(left, std::min(line_top + line_h + 8.0f, frame.rect.Max.y - 20.0f)));
  progress_bar(bar_key, frame.progress_width, fraction, bar, running);
}

void place_row_button(const RowFrame& frame, std::size_t index) {
  // Buttons are 30 wide at 34-point steps from a 12-point margin. For a card ending at x=1000,
  // index 0 sits at 958 and index 1 at 924.
  const float x = frame.rect.Max.x - 12.0f - 30.0f - 34.0f * static_cast<float>(index);
  ImGui::SetCursorScreenPos(ImVec2(x, frame.centre_y - 15.0f));
}

std::optional<TransferRowAction> common_row_button(RowButton button, std::uint64_t uid, const Strings& s,
                                                   const Palette& p) {
  switch (button) {
    case RowButton::Remove:
      if (icon_button(icon::X, s.remove).clicked) return transfer_action::Remove{uid};
      break;
    case RowButton::Pause:
      if (icon_button(icon::PAUSE, s.pause).clicked) return transfer_action::Pause{uid};
      break;
    case RowButton::Resume:
      // Resume is tinted with the accent colour, unlike Remove and Pause.
      if (icon_button(icon::PLAY, s.resume, p.accent).clicked) return transfer_action::Resume{uid};
      break;
    default:
      break;
  }
  return std::nullopt;
}

// Restores the cursor saved right after the row's allocation, undoing the absolute positioning
// that the tile, chip, progress column and buttons used.
void end_row(const RowFrame& frame) { ImGui::SetCursorScreenPos(frame.after); }

}  // namespace mireloft::app
