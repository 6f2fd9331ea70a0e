#include "app/pages/uploads/uploads_ui.h"

#include <algorithm>
#include <array>
#include <cfloat>

#include "app/state/aggregates.h"
#include "i18n/strings.h"
#include "theme/icons.h"
#include "upload/manager.h"
#include "util/format.h"
#include "widgets/badges.h"
#include "widgets/buttons.h"
#include "widgets/clipped_text.h"
#include "widgets/controls.h"
#include "widgets/inputs.h"
#include "widgets/page_frame.h"
#include "widgets/paint.h"
#include "widgets/progress.h"
#include "widgets/row_id.h"
#include "widgets/surfaces.h"

// GCC 12 misreads the string inside a moved row action as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace mireloft::app {

namespace {

constexpr float kRowHeight = 70.0f;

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
  return p.text_muted;
}

Color bar_color(const Palette& p, upload::TaskState s) {
  using upload::TaskState;
  switch (s) {
    case TaskState::Paused:
    case TaskState::Waiting:
      return p.warning;
    case TaskState::Done:
      return p.success;
    case TaskState::Failed:
      return p.danger;
    default:
      return p.accent;
  }
}

void uploads_toolbar(AppCore& core) {
  const Strings& s = *core.strings;
  if (button(ButtonKind::Ghost, icon::PLAY, s.resume_all, 0.0f, 34.0f).clicked) core.uploads->resume_all();
  add_space_x(6.0f);
  if (button(ButtonKind::Ghost, icon::PAUSE, s.pause_all, 0.0f, 34.0f).clicked) core.uploads->pause_all();
  add_space_x(6.0f);
  if (button(ButtonKind::Ghost, icon::BROOM, s.clear_finished, 0.0f, 34.0f).clicked) core.uploads->clear_finished();
  add_space_x(6.0f);
  const std::string links = all_links_text(*core.uploads);
  ImGui::BeginDisabled(links.empty());
  if (button(ButtonKind::Secondary, icon::COPY, s.copy_all_links, 0.0f, 34.0f).clicked && !links.empty())
    core.copy_to_clipboard(links);
  ImGui::EndDisabled();
}

void upload_drop_zone(AppCore& core, UploadsView& view, const Palette& p, bool files_hovering) {
  const Strings& s = *core.strings;
  const float width = available_width();
  const Response zone = allocate(ImVec2(width, 132.0f), Sense::Hover, 0);
  const ImVec2 after = ImGui::GetCursorScreenPos();
  if (zone.visible) {
    ImDrawList* dl = painter();
    if (files_hovering) {
      fill_rect(dl, zone.rect, 12.0f, with_alpha_byte(p.accent, 25));
      dashed_rounded_rect(dl, zone.rect, p.accent);
    } else {
      fill_rect(dl, zone.rect, 12.0f, p.raised);
      dashed_rounded_rect(dl, zone.rect, p.border_strong);
    }
  }
  const float cy = zone.rect.GetCenter().y;
  const float inner_l = zone.rect.Min.x + 20.0f;
  const float inner_w = std::max(zone.rect.GetWidth() - 40.0f, 1.0f);
  float y = cy - 50.0f;
  ImDrawList* dl = painter();
  // The cloud in its circle.
  const ImVec2 circle(inner_l + inner_w * 0.5f, y + 20.0f);
  fill_circle(dl, circle, 20.0f, p.accent_soft);
  paint_text_centered(dl, circle, icon::CLOUD_ARROW_UP, FontRef{22.0f, FontFamily::IconsFill}, p.accent);
  y += 40.0f + 4.0f;
  const FontRef title_font{14.5f, FontFamily::SemiBold};
  const Galley title = galley(s.drop_title, title_font);
  paint_clipped_text(dl, ImVec2(inner_l + std::max((inner_w - title.size.x) * 0.5f, 0.0f), y), inner_l + inner_w,
                     s.drop_title, title_font, p.text);
  y += title.size.y + 4.0f;
  // The picker row, centred as a 330 wide group.
  const float lead = std::floor(std::max((inner_w - 330.0f) * 0.5f, 0.0f) * 32.0f) / 32.0f;
  ImGui::SetCursorScreenPos(ImVec2(inner_l + lead, y));
  bool add_files = false;
  bool add_folders = false;
  if (button(ButtonKind::Primary, icon::FILES, s.up_add_files, 0.0f, 32.0f).clicked) add_files = true;
  ImGui::SameLine(0.0f, 8.0f);
  const Galley or_g = galley(s.up_or, FontRef{12.5f, FontFamily::Proportional});
  const Response or_r = allocate(or_g.size, Sense::Hover, 0);
  if (or_r.visible) paint_galley(dl, ImVec2(or_r.rect.Min.x, y + (32.0f - or_g.size.y) * 0.5f), or_g, p.text_faint);
  ImGui::SameLine(0.0f, 8.0f);
  if (button(ButtonKind::Secondary, icon::FOLDER_PLUS, s.up_add_folder, 0.0f, 32.0f).clicked) add_folders = true;
  ImGui::SetCursorScreenPos(after);
  if (add_files) add_files_from_picker(core, view);
  if (add_folders) add_folders_from_picker(core, view);
}

void destination_row(AppCore& core, UploadsView& view, const Palette& p) {
  const Strings& s = *core.strings;
  const float row_left = ImGui::GetCursorScreenPos().x;
  const float row_w = available_width();
  ImGui::BeginGroup();
  const Galley dest = galley(s.up_destination, FontRef{13.0f, FontFamily::Medium});
  const float row_top = ImGui::GetCursorScreenPos().y;
  ImGui::SetCursorScreenPos(ImVec2(row_left, row_top + (36.0f - dest.size.y) * 0.5f));
  label(s.up_destination, FontRef{13.0f, FontFamily::Medium}, p.text_muted);
  ImGui::SameLine(0.0f, 10.0f);
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top + 2.0f));
  folder_picker_popup(core, view, "up-target");
  ImGui::SameLine(0.0f, 10.0f);
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top + 3.0f));
  if (icon_button(icon::ARROWS_CLOCKWISE, s.refresh).clicked) core.load_folders();
  ImGui::SameLine(0.0f, 16.0f);
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top + 2.0f));
  bool is_public = core.config.upload_public;
  const std::string pub = std::string(icon::GLOBE) + "  " + std::string(s.up_public);
  const std::string priv = std::string(icon::LOCK_SIMPLE) + "  " + std::string(s.up_private);
  const std::array<SegmentOption<bool>, 2> options{{{true, pub}, {false, priv}}};
  if (segmented<bool>(is_public, options)) set_upload_public(core, is_public);
  ImGui::SameLine(0.0f, 16.0f);
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top));
  const float remaining = row_left + row_w - ImGui::GetCursorScreenPos().x;
  text_field("up-password", view.password, icon::KEY, s.up_password, std::min(240.0f, std::max(150.0f, remaining)),
             &view.password_shown);
  ImGui::EndGroup();
}

}  // namespace

void folder_picker_popup(const AppCore& core, UploadsView& view, std::string_view id) {
  const Strings& s = *core.strings;
  const Palette& p = palette_for();
  const std::string combo_id = "##" + std::string(id);
  const FontRef font{13.5f, FontFamily::Proportional};
  std::optional<std::int64_t> slot = view.target;
  {
    // The box's own fill and border (the toolkit's combo frame is plain).
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect frame(at, ImVec2(at.x + 230.0f, at.y + ImGui::GetFrameHeight()));
    fill_rect(painter(), frame, 8.0f, p.raised);
    stroke_rect_inside(painter(), frame, 8.0f, 1.0f, p.border);
  }
  ImGui::SetNextItemWidth(230.0f);
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, 320.0f));
  const bool open = ImGui::BeginCombo(combo_id.c_str(), "", ImGuiComboFlags_None);
  {
    // The closed box: the folder glyph and the destination's label.
    const ImRect box(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    const TextJob job = icon_text(std::string(icon::FOLDER_SIMPLE) + view.target_label, 13.5f, font.family, p.text);
    const ImVec2 size = job.size();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(box.Min, ImVec2(box.Max.x - ImGui::GetFrameHeight(), box.Max.y), true);
    job.paint(dl, ImVec2(box.Min.x + ImGui::GetStyle().FramePadding.x, box.GetCenter().y - size.y * 0.5f));
    dl->PopClipRect();
  }
  if (open) {
    auto entry = [&](const char* entry_id, std::optional<std::int64_t> value, const std::string& text) {
      const bool selected = slot == value;
      const TextJob job = icon_text(text, 13.5f, font.family, p.text);
      const ImVec2 size = job.size();
      if (ImGui::Selectable(entry_id, selected, ImGuiSelectableFlags_None, ImVec2(0.0f, size.y + 4.0f))) slot = value;
      const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      job.paint(ImGui::GetWindowDrawList(), ImVec2(r.Min.x + 2.0f, r.GetCenter().y - size.y * 0.5f));
    };
    entry("##root", std::nullopt, std::string(icon::HARD_DRIVES) + std::string(s.up_root));
    for (const FolderRef& f : core.folders) {
      ImGui::PushID(static_cast<int>(f.id & 0x7fffffff));
      ImGui::PushID(static_cast<int>(f.id >> 31));
      entry("##folder", f.id, std::string(icon::FOLDER_SIMPLE) + f.name);
      ImGui::PopID();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  choose_upload_destination(core, view, slot);
}

void upload_row_ui(AppCore& core, const upload::UploadTask& task, std::vector<UploadRowAction>& actions) {
  const float row_w = available_width();
  const Response r = allocate(ImVec2(row_w, kRowHeight), Sense::Hover, 0);
  if (!r.visible) return;
  const Palette& p = palette_for();
  const Strings& s = *core.strings;
  const UploadRowView row = read_upload_row(task);
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImDrawList* dl = painter();
  fill_rect(dl, r.rect, 12.0f, p.surface);
  stroke_rect_inside(dl, r.rect, 12.0f, 1.0f, r.hovered ? p.border_strong : p.border);
  const float left = r.rect.Min.x, right = r.rect.Max.x, top = r.rect.Min.y;
  const float cy = r.rect.GetCenter().y;
  const float w = std::clamp(0.27f * row_w, 170.0f, 300.0f);
  const StateBadge badge = upload_badge(s, p, row.state);

  ImGui::SetCursorScreenPos(ImVec2(left + 14.0f, cy - 20.0f));
  file_icon(file_kind_of(row.name), 40.0f);

  // Text column.
  const float info_l = left + 66.0f;
  const float info_r = right - 150.0f - w;
  const FontRef name_font{14.0f, FontFamily::Medium};
  const Galley name_g = galley(row.name, name_font);
  paint_clipped_text(dl, ImVec2(info_l, top + 12.0f), info_r, row.name, name_font, p.text);
  const ImRect name_rect(ImVec2(info_l, top + 12.0f),
                         ImVec2(std::min(info_l + name_g.size.x, info_r), top + 12.0f + name_g.size.y));
  if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(name_rect.Min, name_rect.Max))
    ImGui::SetTooltip("%s", row.path.string().c_str());
  ImGui::SetCursorScreenPos(ImVec2(info_l, top + 12.0f + name_g.size.y + 5.0f));
  const Response chip_r = chip(badge, row.state == upload::TaskState::Running);
  const ToneText status = upload_status_text(row);
  const std::string status_text =
      status.tone == Tone::Muted ? std::string(icon::FOLDER_SIMPLE) + status.text : status.text;
  const TextJob job = icon_text(status_text, 12.5f, FontFamily::Proportional, tone_color(p, status.tone));
  const ImVec2 job_size = job.size();
  const ImVec2 job_pos(chip_r.rect.Max.x + 8.0f, chip_r.rect.GetCenter().y - job_size.y * 0.5f);
  if (job_pos.x + job_size.x <= info_r) {
    job.paint(dl, job_pos);
  } else if (status.tone == Tone::Muted) {
    dl->PushClipRect(job_pos, ImVec2(info_r, job_pos.y + job_size.y), true);
    job.paint(dl, job_pos);
    dl->PopClipRect();
  } else {
    paint_clipped_text(dl, job_pos, info_r, status.text, FontRef{12.5f, FontFamily::Proportional},
                       tone_color(p, status.tone));
  }

  // Progress column.
  const float prog_l = right - 130.0f - w;
  const float prog_r = right - 130.0f;
  const float fraction = upload_fraction(row);
  const float line_h = ImGui::GetFrameHeight();
  const float line_top = top + 14.0f;
  const std::string pct = percent_text(fraction);
  const Galley pct_g = galley(pct, FontRef{13.0f, FontFamily::SemiBold});
  paint_galley(dl, ImVec2(prog_l, line_top + (line_h - pct_g.size.y) * 0.5f), pct_g, p.text);
  const std::string rate = upload_rate_text(row);
  const Galley rate_g = galley(rate, FontRef{12.0f, FontFamily::Proportional});
  const float rate_x = std::max(prog_r - rate_g.size.x, prog_l + pct_g.size.x + 8.0f);
  paint_clipped_text(dl, ImVec2(rate_x, line_top + (line_h - rate_g.size.y) * 0.5f), prog_r, rate,
                     FontRef{12.0f, FontFamily::Proportional}, p.text_muted);
  ImGui::SetCursorScreenPos(ImVec2(prog_l, std::min(line_top + line_h + 8.0f, r.rect.Max.y - 20.0f)));
  progress_bar("up" + std::to_string(row.uid), w, fraction, bar_color(p, row.state),
               row.state == upload::TaskState::Running);

  // Actions from the right edge leftwards.
  float bx = right - 12.0f - 30.0f;
  for (UploadButton b : upload_row_buttons(row)) {
    ImGui::SetCursorScreenPos(ImVec2(bx, cy - 15.0f));
    bx -= 34.0f;
    switch (b) {
      case UploadButton::Remove:
        if (icon_button(icon::X, s.remove).clicked) actions.push_back(upload_action::Remove{row.uid});
        break;
      case UploadButton::Pause:
        if (icon_button(icon::PAUSE, s.pause).clicked) actions.push_back(upload_action::Pause{row.uid});
        break;
      case UploadButton::Resume:
        if (icon_button(icon::PLAY, s.resume, p.accent).clicked) actions.push_back(upload_action::Resume{row.uid});
        break;
      case UploadButton::OpenLink:
        if (icon_button(icon::GLOBE, *row.link).clicked) core.open_web_address(*row.link);
        break;
      case UploadButton::CopyLink:
        if (icon_button(icon::COPY, s.copy_link, p.accent).clicked)
          actions.push_back(upload_action::CopyText{*row.link});
        break;
    }
  }
  ImGui::SetCursorScreenPos(after);
}

void uploads_page_ui(AppCore& core, UploadsView& view, bool files_hovering) {
  const Palette& p = palette_for();
  const Strings& s = *core.strings;
  const UploadList snapshot = core.uploads->snapshot();
  const TransferCounts counts = upload_counts(*core.uploads);
  const double speed = total_upload_speed(*core.uploads);

  page_header_row(s.tab_uploads, uploads_subtitle(s, counts.running, speed), [&] { uploads_toolbar(core); });
  add_space(16.0f);
  {
    FrameScope card(card_frame(p, p.dark));
    upload_drop_zone(core, view, p, files_hovering);
    add_space(14.0f);
    destination_row(core, view, p);
    for (const std::string& note : view.notes) note_line(note, p);
  }
  add_space(16.0f);
  FilterCounts c = upload_filter_counts(snapshot);
  const std::string l0 = std::string(s.filter_all) + "  " + std::to_string(c.all);
  const std::string l1 = std::string(s.filter_active) + "  " + std::to_string(c.in_progress);
  const std::string l2 = std::string(s.filter_done) + "  " + std::to_string(counts.completed);
  const std::string l3 = std::string(s.filter_failed) + "  " + std::to_string(counts.failed);
  const std::array<SegmentOption<std::uint8_t>, 4> options{{{0, l0}, {1, l1}, {2, l2}, {3, l3}}};
  segmented<std::uint8_t>(view.filter, options);
  add_space(10.0f);

  const UploadList shown = filter_uploads(snapshot, view.filter);
  if (shown.empty()) {
    empty_state(icon::UPLOAD_SIMPLE, s.up_empty_title, s.up_empty);
    return;
  }
  std::vector<UploadRowAction> actions;
  ImGui::BeginChild("up-list", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_NoBackground);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(shown.size()), kRowHeight + ImGui::GetStyle().ItemSpacing.y);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const upload::UploadTask& task = *shown[static_cast<std::size_t>(i)];
      const RowIdScope id(task.uid);
      upload_row_ui(core, task, actions);
    }
  }
  clipper.End();
  ImGui::EndChild();
  apply_upload_actions(core, actions);
}

}  // namespace mireloft::app
