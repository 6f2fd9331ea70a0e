/*
 * Draws the Uploads page: a header with the list toolbar, then a card with the drop zone, the
 * destination row and the notes of the last enqueue, then the filtered upload list. Clicks are
 * gathered while drawing and carried out later. The toolbar's command is applied right after the
 * header. Row actions are applied once the whole list is drawn. The drop zone's pickers run after
 * its layout is done. Destination and password edits go straight into the UploadsView, and the
 * public choice goes into the config.
 */
#include "app/pages/uploads/uploads_ui.h"

#include <algorithm>
#include <array>
#include <cfloat>

#include "app/pages/transfers/transfer_list_ui.h"
#include "app/state/aggregates.h"
#include "i18n/strings.h"
#include "theme/icons.h"
#include "upload/manager.h"
#include "widgets/badges.h"
#include "widgets/buttons.h"
#include "widgets/clipped_text.h"
#include "widgets/controls.h"
#include "widgets/inputs.h"
#include "widgets/page_frame.h"
#include "widgets/paint.h"
#include "widgets/row_layout.h"
#include "widgets/surfaces.h"

// GCC 12 misreads the string inside a moved row action as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace mireloft::app {

namespace {

// The lists' shared buttons, then Copy all links; the list command clicked.
ListCommand uploads_toolbar(AppCore& core) {
  const Strings& s = *core.strings;
  // The shared toolbar's command is returned, not applied here; uploads_page_ui applies it once
  // the header is drawn.
  const ListCommand command = transfer_toolbar(s);
  add_space_x(6.0f);
  const std::string links = all_links_text(*core.uploads);
  // The links are gathered every frame to decide whether the button is enabled; the extra empty
  // check keeps a click from copying nothing.
  ImGui::BeginDisabled(links.empty());
  if (button(ButtonKind::Secondary, icon::COPY, s.copy_all_links, 0.0f, 34.0f).clicked && !links.empty())
    core.copy_to_clipboard(links);
  ImGui::EndDisabled();
  return command;
}

void upload_drop_zone(AppCore& core, UploadsView& view, const Palette& p, bool files_hovering) {
  const Strings& s = *core.strings;
  const float width = available_width();
  const Response zone = allocate(ImVec2(width, 132.0f), Sense::Hover, 0);
  // Saved before the contents are placed by absolute position, so the cursor can be put back below
  // the zone afterwards.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  // Only the background depends on visibility; the contents are still laid out, so the buttons
  // keep their place.
  if (zone.visible) {
    ImDrawList* dl = painter();
    if (files_hovering) {
      // While files are dragged over the window, the zone gets an accent tint at alpha 25 of 255
      // and an accent dashed border.
      fill_rect(dl, zone.rect, 12.0f, with_alpha_byte(p.accent, 25));
      dashed_rounded_rect(dl, zone.rect, p.accent);
    } else {
      fill_rect(dl, zone.rect, 12.0f, p.raised);
      dashed_rounded_rect(dl, zone.rect, p.border_strong);
    }
  }
  const float cy = zone.rect.GetCenter().y;
  const float inner_l = zone.rect.Min.x + 20.0f;
  // Kept at least 1 so that a very narrow card never gives centring a zero or negative width.
  const float inner_w = std::max(zone.rect.GetWidth() - 40.0f, 1.0f);
  // Content starts 50 points above the centre and stacks downwards: the 40-point circle, 4 points,
  // the title, 4 points, then the 32-point buttons.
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
  // The "or" text takes space as an item so that SameLine puts the folder button after it; it is
  // painted by hand to centre it on the 32-point button line.
  const Response or_r = allocate(or_g.size, Sense::Hover, 0);
  if (or_r.visible) paint_galley(dl, ImVec2(or_r.rect.Min.x, y + (32.0f - or_g.size.y) * 0.5f), or_g, p.text_faint);
  ImGui::SameLine(0.0f, 8.0f);
  if (button(ButtonKind::Secondary, icon::FOLDER_PLUS, s.up_add_folder, 0.0f, 32.0f).clicked) add_folders = true;
  // The cursor is restored first, and the picker calls come only once the zone is fully drawn.
  ImGui::SetCursorScreenPos(after);
  if (add_files) add_files_from_picker(core, view);
  if (add_folders) add_folders_from_picker(core, view);
}

// The controls of the destination row share the segmented control's height.
constexpr float kDestinationHeight = 34.0f;
constexpr float kPasswordMinWidth = 150.0f;
constexpr float kPasswordWidth = 240.0f;

// "Upload to", the folder box and its refresh, the public or private choice and the
// password, all centred on one line; where they do not fit the card's width (a small
// window, a long language), the choice and the password go on a second line.
void destination_row(AppCore& core, UploadsView& view, const Palette& p) {
  const Strings& s = *core.strings;
  const float H = kDestinationHeight;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float row_w = std::max(available_width(), 1.0f);
  const FontRef dest_font{13.0f, FontFamily::Medium};
  const Galley dest = galley(s.up_destination, dest_font);
  const std::string pub = std::string(icon::GLOBE) + "  " + std::string(s.up_public);
  const std::string priv = std::string(icon::LOCK_SIMPLE) + "  " + std::string(s.up_private);
  const std::array<SegmentOption<bool>, 2> options{{{true, pub}, {false, priv}}};
  float seg_w = 6.0f;
  // Estimates the segmented control's width as 6 plus each label's width plus 26; labels of 50 and
  // 60 points give 6 + 76 + 86 = 168.
  for (const auto& o : options) seg_w += layout_text(o.label, FontFamily::Medium).size.x + 26.0f;
  // The first group is the label, a 10 gap, the 230 box, a 10 gap and the 30 refresh button; a
  // 90-point label gives 370.
  const float first_w = dest.size.x + 10.0f + 230.0f + 10.0f + 30.0f;
  // One line needs that group, a 16 gap, the control, another 16 gap and the password's 150
  // minimum: 370 + 16 + 168 + 16 + 150 = 720, so a narrower row wraps.
  const bool one_line = first_w + 16.0f + seg_w + 16.0f + kPasswordMinWidth <= row_w;

  float x = start.x;
  place_centred(x, start.y, H, dest.size.y);
  label(s.up_destination, dest_font, p.text_muted);
  x += dest.size.x + 10.0f;
  place_centred(x, start.y, H, H);
  folder_picker_popup(core, view, "up-target", H);
  x += 230.0f + 10.0f;
  place_centred(x, start.y, H, 30.0f);
  if (icon_button(icon::ARROWS_CLOCKWISE, s.refresh).clicked) core.load_folders();
  x += 30.0f + 16.0f;
  ImVec2 line = start;
  // Wrapping closes the first line and restarts x at the next line's left edge, where the choice
  // and password begin.
  if (!one_line) {
    close_row(start, row_w, H);
    add_space(10.0f);
    line = ImGui::GetCursorScreenPos();
    x = line.x;
  }
  place_centred(x, line.y, H, 34.0f);
  bool is_public = core.config.upload_public;
  // A copy of the setting is edited; it is saved only when segmented returns true.
  if (segmented<bool>(is_public, options)) set_upload_public(core, is_public);
  x += seg_w + 16.0f;
  place_centred(x, line.y, H, H);
  // The password gets the rest of the row, at most 240 and at least 1 point. On one line the check
  // above leaves it at least 150.
  const float remaining = start.x + row_w - x;
  text_field("up-password", view.password, icon::KEY, s.up_password, std::clamp(remaining, 1.0f, kPasswordWidth),
             &view.password_shown, H);
  close_row(line, row_w, H);
}

}  // namespace

void folder_picker_popup(const AppCore& core, UploadsView& view, std::string_view id, float height) {
  const Strings& s = *core.strings;
  const Palette& p = palette_for();
  const std::string combo_id = "##" + std::string(id);
  const FontRef font{13.5f, FontFamily::Proportional};
  // The choice is made on a copy of the target and committed once at the end, so the closed box
  // shows the current label throughout this frame.
  std::optional<std::int64_t> slot = view.target;
  {
    // The box's own fill and border (the toolkit's combo frame is plain).
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Painted before the combo so the combo draws over it; the 230 width matches SetNextItemWidth
    // below.
    const ImRect frame(at, ImVec2(at.x + 230.0f, at.y + height));
    fill_rect(painter(), frame, 8.0f, p.raised);
    stroke_rect_inside(painter(), frame, 8.0f, 1.0f, p.border);
  }
  ImGui::SetNextItemWidth(230.0f);
  // The open list is at most 320 points high and scrolls beyond that.
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, 320.0f));
  // The combo's frame grows from its padding: the box stands `height` high.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, std::max((height - ImGui::GetFontSize()) * 0.5f, 0.0f)));
  // The preview is empty, so the combo draws only its frame and arrow; the label is painted over
  // it by hand below.
  const bool open = ImGui::BeginCombo(combo_id.c_str(), "", ImGuiComboFlags_None);
  ImGui::PopStyleVar();
  {
    // The closed box: the folder glyph and the destination's label.
    const ImRect box(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    const TextJob job = icon_text(std::string(icon::FOLDER_SIMPLE) + view.target_label, 13.5f, font.family, p.text);
    const ImVec2 size = job.size();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Clips off a square at the right end, one box height wide, so a long label does not run over
    // the arrow.
    dl->PushClipRect(box.Min, ImVec2(box.Max.x - box.GetHeight(), box.Max.y), true);
    job.paint(dl, ImVec2(box.Min.x + ImGui::GetStyle().FramePadding.x, box.GetCenter().y - size.y * 0.5f));
    dl->PopClipRect();
  }
  if (open) {
    auto entry = [&](const char* entry_id, std::optional<std::int64_t> value, const std::string& text) {
      // An entry is marked selected when it equals the working choice; the root is the empty
      // optional.
      const bool selected = slot == value;
      const TextJob job = icon_text(text, 13.5f, font.family, p.text);
      const ImVec2 size = job.size();
      // The Selectable's label is hidden by "##", so its height is set to the text plus 4 and the
      // glyph text is painted over it.
      if (ImGui::Selectable(entry_id, selected, ImGuiSelectableFlags_None, ImVec2(0.0f, size.y + 4.0f))) slot = value;
      const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      job.paint(ImGui::GetWindowDrawList(), ImVec2(r.Min.x + 2.0f, r.GetCenter().y - size.y * 0.5f));
    };
    entry("##root", std::nullopt, std::string(icon::HARD_DRIVES) + std::string(s.up_root));
    for (const FolderRef& f : core.folders) {
      // The 64-bit folder id is split into its low 31 bits and the bits above them, pushed as two
      // ID levels, because an ImGui ID takes an int.
      ImGui::PushID(static_cast<int>(f.id & 0x7fffffff));
      ImGui::PushID(static_cast<int>(f.id >> 31));
      entry("##folder", f.id, std::string(icon::FOLDER_SIMPLE) + f.name);
      ImGui::PopID();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  // Runs every frame and commits only when the choice differs from the current target.
  choose_upload_destination(core, view, slot);
}

void upload_row_ui(AppCore& core, const upload::UploadTask& task, std::vector<TransferRowAction>& actions) {
  const Palette& p = palette_for();
  const Strings& s = *core.strings;
  // The task is read once, so every part of the row draws from the same values.
  const UploadRowView row = read_upload_row(task);
  // The tooltip shows the full path; the 130 points of actions_width leave room for the buttons
  // right of the progress column.
  const RowLook look{
      row.name, row.path.string(), upload_badge(s, p, row.state), row.state == upload::TaskState::Running, true,
      130.0f};
  const std::optional<RowFrame> frame = begin_row(look);
  if (!frame) return;
  ImDrawList* dl = painter();

  // The status: the link, the message, or the destination after a folder glyph.
  const ToneText status = upload_status_text(row);
  // Only the muted destination gets a folder glyph in front of it.
  const std::string status_text =
      status.tone == Tone::Muted ? std::string(icon::FOLDER_SIMPLE) + status.text : status.text;
  const TextJob job = icon_text(status_text, 12.5f, FontFamily::Proportional, tone_color(p, status.tone));
  const ImVec2 job_size = job.size();
  const ImVec2 job_pos(frame->chip.Max.x + 8.0f, frame->chip.GetCenter().y - job_size.y * 0.5f);
  // The status is painted whole when it ends before the name column's right edge. Otherwise the
  // destination is clipped with its glyph, and a link or message goes through row_status_text,
  // which cuts it at the column's end.
  if (job_pos.x + job_size.x <= frame->info_right) {
    job.paint(dl, job_pos);
  } else if (status.tone == Tone::Muted) {
    dl->PushClipRect(job_pos, ImVec2(frame->info_right, job_pos.y + job_size.y), true);
    job.paint(dl, job_pos);
    dl->PopClipRect();
  } else {
    row_status_text(*frame, status.text, tone_color(p, status.tone));
  }

  // The bar's key includes the task uid, for example "up17", so each row's bar has its own key.
  row_progress(*frame, upload_fraction(row), upload_rate_text(row), "up" + std::to_string(row.uid),
               bar_color(p, row.state), row.state == upload::TaskState::Running);

  // Actions from the right edge leftwards.
  const std::vector<RowButton> buttons = upload_row_buttons(row);
  // Index 0 is the rightmost place, so the buttons fill leftwards in the order upload_row_buttons
  // gives.
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    place_row_button(*frame, i);
    switch (buttons[i]) {
      case RowButton::OpenLink:
        // Open link acts at once rather than being collected.
        if (icon_button(icon::GLOBE, *row.link).clicked) core.open_web_address(*row.link);
        break;
      case RowButton::CopyLink:
        if (icon_button(icon::COPY, s.copy_link, p.accent).clicked)
          actions.push_back(transfer_action::CopyText{*row.link});
        break;
      default:
        // Remove, Pause and Resume come back as actions and are moved into the list.
        if (auto action = common_row_button(buttons[i], row.uid, s, p)) actions.push_back(std::move(*action));
        break;
    }
  }
  end_row(*frame);
}

void uploads_page_ui(AppCore& core, UploadsView& view, bool files_hovering) {
  // Reads a fresh snapshot of the manager and draws from it.
  uploads_page_ui(core, view, files_hovering, read_uploads(*core.uploads));
}

void uploads_page_ui(AppCore& core, UploadsView& view, bool files_hovering, const UploadSnapshot& snapshot) {
  const Palette& p = palette_for();
  const Strings& s = *core.strings;
  const TransferCounts& counts = snapshot.counts;
  const double speed = snapshot.speed;

  ListCommand command = ListCommand::None;
  // The toolbar runs inside the header's callback. Its command is applied after the header, so
  // this frame's list still shows the snapshot taken before the command.
  page_header_row("uploads-header", s.tab_uploads, uploads_subtitle(s, counts.running, speed),
                  [&] { command = uploads_toolbar(core); });
  apply_list_command(*core.uploads, command);
  add_space(16.0f);
  {
    FrameScope card(card_frame(p, p.dark));
    upload_drop_zone(core, view, p, files_hovering);
    add_space(14.0f);
    destination_row(core, view, p);
    // Notes from the last enqueue stay under the destination row until the next enqueue replaces
    // them.
    for (const std::string& note : view.notes) note_line(note, p);
  }
  add_space(16.0f);
  // Row actions are collected here and applied after transfer_list returns, so no task is paused,
  // resumed or removed while the snapshot's rows are drawn.
  std::vector<TransferRowAction> actions;
  transfer_list(s, snapshot, view.filter, "up-list", EmptyLook{icon::UPLOAD_SIMPLE, s.up_empty_title, s.up_empty},
                [&](const upload::UploadTask& task) { upload_row_ui(core, task, actions); });
  apply_transfer_actions(core, *core.uploads, actions);
}

}  // namespace mireloft::app
