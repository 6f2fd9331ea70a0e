/*
 * Draws the Downloads page: a header with the list toolbar, a card with the link box and folder
 * row, four animated stat cards, and the task list whose rows come from download_row_ui. Clicks in
 * the link box are recorded in BoxRequests and carried out after the folder row has been laid out.
 * Row clicks that change tasks become DownloadRowActions, gathered across the whole list and
 * applied only after every row is drawn, so no task changes while the list is being walked. Clicks
 * that only call the host (open folder, show in folder, open file) act at once.
 */
#include "app/pages/downloads/downloads_ui.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/pages/transfers/transfer_list_ui.h"
#include "app/state/aggregates.h"
#include "download/manager.h"
#include "i18n/strings.h"
#include "theme/anim.h"
#include "theme/icons.h"
#include "util/format.h"
#include "widgets/badges.h"
#include "widgets/buttons.h"
#include "widgets/clipped_text.h"
#include "widgets/edge_group.h"
#include "widgets/inputs.h"
#include "widgets/page_frame.h"
#include "widgets/paste.h"
#include "widgets/surfaces.h"
#include "widgets/text_utils.h"
#include "widgets/tooltip.h"

// GCC 12 misreads the string inside a moved row action as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace mireloft::app {

namespace {

// This key ties the paste button's request to the paste_due check that runs before the text area
// on a later frame.
constexpr std::string_view kPasteKey = "dl-paste-pending";

// The link box's requests of one frame.
struct BoxRequests {
  bool new_folder = false;
  bool start = false;
  bool paste = false;
};

void download_links_box(AppCore& core, DownloadsView& v, const Palette& p) {
  const Strings& s = *core.strings;
  // The paste is carried out before the text area is drawn, on the frame that the earlier request
  // makes due.
  if (paste_due(kPasteKey)) core.host().paste_into_focused();
  text_area("dl-links", v.links, s.dl_paste, 3);
  add_space(12.0f);
  // Start needs an idle page and some text that is not white space.
  const bool can_start = !v.busy && has_link_text(v.links);
  BoxRequests req;

  // The folder row: the buttons at the right edge, the folder in what remains.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = available_width();
  const float row_h = 36.0f;
  // The buttons are laid out from the right edge; the group's measured width bounds the folder
  // text on the left.
  begin_right_group("dl-buttons-w", start, width);
  if (v.busy) group_spinner(start.y, 6.0f, p.accent);
  if (button(ButtonKind::Ghost, icon::FOLDER_OPEN, s.open_folder, 0.0f, 36.0f).clicked) open_download_folder(core);
  add_space_x(6.0f);
  if (button(ButtonKind::Secondary, icon::CLIPBOARD_TEXT, s.paste, 0.0f, 36.0f).clicked) req.paste = true;
  add_space_x(6.0f);
  ImGui::BeginDisabled(!can_start);
  // The start button has a fixed width of 136, so its label can switch to adding without moving
  // the other buttons.
  if (button(ButtonKind::Primary, icon::DOWNLOAD_SIMPLE, v.busy ? s.dl_adding : s.dl_start, 136.0f, 36.0f).clicked)
    req.start = true;
  ImGui::EndDisabled();
  const float new_buttons_w = end_right_group("dl-buttons-w");

  // Left side: Save to, Change…, the folder.
  const float left_max = start.x + std::max(width - new_buttons_w - 12.0f, 0.0f);
  ImDrawList* dl = painter();
  float x = start.x;
  const float cy = start.y + row_h * 0.5f;
  const Galley folder_glyph = galley(icon::FOLDER_SIMPLE, FontRef{17.0f, FontFamily::Icons});
  paint_galley(dl, ImVec2(x, cy - folder_glyph.size.y * 0.5f), folder_glyph, p.text_muted);
  x += folder_glyph.size.x + 6.0f;
  const Galley save_to = galley(s.dl_save_to, FontRef{13.0f, FontFamily::Proportional});
  paint_clipped_text(dl, ImVec2(x, cy - save_to.size.y * 0.5f), left_max, s.dl_save_to,
                     FontRef{13.0f, FontFamily::Proportional}, p.text_muted);
  x += save_to.size.x + 6.0f;
  const Galley change = galley(s.dl_change, FontRef{13.0f, FontFamily::SemiBold});
  // Change is drawn and clickable only if its start fits before the limit, and its click area is
  // cut off at that limit.
  if (x < left_max) {
    const ImRect change_rect(ImVec2(x, cy - change.size.y * 0.5f),
                             ImVec2(std::min(x + change.size.x, left_max), cy + change.size.y * 0.5f));
    const Response r = interact(change_rect, ImGui::GetID("dl-change"), Sense::Click);
    paint_clipped_text(dl, change_rect.Min, left_max, s.dl_change, FontRef{13.0f, FontFamily::SemiBold}, p.accent_text);
    hand_cursor_if(r.hovered);
    if (r.clicked) req.new_folder = true;
  }
  x += change.size.x + 8.0f;
  const std::string dir = core.config.download_dir.string();
  // The path is shortened in the middle to 52 characters for the row; the tooltip shows the full
  // path.
  const std::string shown = shorten_middle(dir, 52);
  const Galley dir_g = galley(shown, FontRef{13.0f, FontFamily::Medium});
  if (x < left_max) {
    const ImRect dir_rect(ImVec2(x, cy - dir_g.size.y * 0.5f),
                          ImVec2(std::min(x + dir_g.size.x, left_max), cy + dir_g.size.y * 0.5f));
    paint_clipped_text(dl, dir_rect.Min, left_max, shown, FontRef{13.0f, FontFamily::Medium}, p.text);
    // The tooltip also needs the window to be hovered, so a window lying over the row does not
    // trigger it.
    if (ImGui::IsMouseHoveringRect(dir_rect.Min, dir_rect.Max) && ImGui::IsWindowHovered()) tooltip_for(dir_rect, dir);
  }
  // Everything in the row was placed by absolute position, so one allocation of the full row
  // reserves its space.
  ImGui::SetCursorScreenPos(start);
  allocate(ImVec2(width, row_h), Sense::Hover, 0);

  // The requests, in their order.
  if (req.new_folder) choose_download_folder(core);
  if (req.start) start_adding_links(core, v);
  if (req.paste) request_paste(kPasteKey);

  // The notes set by the last add are listed under the box.
  for (const std::string& note : v.notes) note_line(note, p);
}

void download_stats_cards(AppCore& core, const TransferCounts& counts, double speed) {
  const Strings& s = *core.strings;
  const Palette& p = palette_for();
  // Each figure eases toward its new count under its own key, so a change slides rather than
  // jumps.
  const float run = animate_value(id_of("st-run"), static_cast<float>(counts.running), 0.5f);
  const float spd = animate_value(id_of("st-speed"), static_cast<float>(speed), 0.5f);
  const float done = animate_value(id_of("st-done"), static_cast<float>(counts.completed), 0.5f);
  const float wait = animate_value(id_of("st-wait"), static_cast<float>(counts.queued), 0.5f);
  // The eased values are rounded to the nearest whole number for display.
  auto whole = [](float v) { return std::to_string(static_cast<long long>(std::llround(v))); };
  const float width = available_width();
  const float gap = 12.0f;
  // Four columns share the width with three gaps of 12, and each is at least 10 wide; a width of
  // 900 gives columns of 216.
  const float col_w = std::max((width - 3.0f * gap) / 4.0f, 10.0f);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  float bottom = start.y;
  struct Card {
    std::string_view glyph;
    std::string value;
    std::string_view label;
    Color tint;
  };
  const std::array<Card, 4> cards{{
      {icon::LIGHTNING, whole(run), s.stat_active, p.accent},
      {icon::GAUGE, format_speed(spd), s.stat_speed, p.violet},
      {icon::CHECK_CIRCLE, whole(done), s.stat_done, p.success},
      {icon::HOURGLASS, whole(wait), s.stat_queue, p.warning},
  }};
  for (std::size_t i = 0; i < cards.size(); ++i) {
    ImGui::SetCursorScreenPos(ImVec2(start.x + static_cast<float>(i) * (col_w + gap), start.y));
    ImGui::PushID(static_cast<int>(i));
    ImGui::BeginChild(
        "stat", ImVec2(col_w, 76.0f), false,
        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    stat_card(cards[i].glyph, cards[i].value, cards[i].label, cards[i].tint);
    ImGui::EndChild();
    ImGui::PopID();
    // The lowest card bottom sets the height reserved below.
    bottom = std::max(bottom, ImGui::GetItemRectMax().y);
  }
  // The cards were placed at absolute positions, so the cursor returns to the start and one
  // allocation spans their height.
  ImGui::SetCursorScreenPos(start);
  allocate(ImVec2(width, bottom - start.y), Sense::Hover, 0);
}

}  // namespace

void download_row_ui(AppCore& core, DownloadsView& view, download::DownloadTask& task,
                     std::vector<DownloadRowAction>& actions) {
  const Palette& p = palette_for();
  const Strings& s = *core.strings;
  // The task is read once, and every text, path and button below uses this one view.
  const DownloadRowView row = read_download_row(task);
  const RowLook look{row.name,
                     download_local_path(row).string(),
                     download_badge(s, p, row.state),
                     row.state == download::TaskState::Running,
                     true,
                     164.0f};
  const std::optional<RowFrame> frame = begin_row(look);
  // When begin_row yields no frame, nothing more of the row is drawn, including its buttons.
  if (!frame) return;
  const ToneText status = download_status_text(row);
  row_status_text(*frame, status.text, tone_color(p, status.tone));

  // Progress, or the password form.
  if (row.state == download::TaskState::NeedPassword) {
    const float w = frame->progress_width;
    const float cy = frame->centre_y;
    // The password entries are keyed by uid; indexing creates an empty entry the first time the
    // row is drawn, and Unlock erases it.
    std::string& typed = view.password_inputs[row.uid];
    bool& shown = view.password_shown[row.uid];
    ImGui::SetCursorScreenPos(ImVec2(frame->progress_left, cy - 18.0f));
    const Response field = text_field("pw", typed, icon::LOCK_KEY, s.dl_password_for, w - 92.0f, &shown);
    const bool enter = field.lost_focus && enter_pressed();
    ImGui::SameLine(0.0f, 8.0f);
    // The 36-high button is moved onto the same top, cy - 18, as the field, so both are centred on
    // the row's centre line.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, cy - 18.0f));
    const bool clicked = button(ButtonKind::Primary, "", s.dl_unlock, 84.0f, 36.0f).clicked;
    // An empty password is not sent. The typed text is copied into the action and stays in the box
    // until the action is applied.
    if ((clicked || enter) && !typed.empty()) actions.push_back(download_action::Unlock{typed, row.uid});
  } else {
    row_progress(*frame, download_fraction(row), download_rate_text(row), "dl" + std::to_string(row.uid),
                 bar_color(p, row.state), row.state == download::TaskState::Running);
  }

  // Buttons from the right edge leftwards.
  const std::vector<RowButton> buttons = download_row_buttons(row);
  // Each button's slot comes from its index, counted from the row's right edge.
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    place_row_button(*frame, i);
    switch (buttons[i]) {
      case RowButton::CopyLink:
        if (icon_button(icon::LINK_SIMPLE, s.copy_link).clicked)
          actions.push_back(transfer_action::CopyText{core.api->file_web_link(row.file_id)});
        break;
      case RowButton::ShowInFolder:
        // Show in folder and Open file are only listed when final_path is set, so the dereferences
        // here have a value.
        if (icon_button(icon::FOLDER_OPEN, s.show_in_folder).clicked) core.host().show_in_folder(*row.final_path);
        break;
      case RowButton::OpenFile:
        if (icon_button(icon::ARROW_SQUARE_OUT, s.open_file, p.accent).clicked)
          core.host().open(row.final_path->string());
        break;
      default:
        // Any other button is handled by common_row_button; an action it returns is moved into
        // this list whichever alternative it holds.
        if (auto action = common_row_button(buttons[i], row.uid, s, p))
          std::visit([&actions](auto& a) { actions.push_back(std::move(a)); }, *action);
        break;
    }
  }
  end_row(*frame);
}

void downloads_page_ui(AppCore& core, DownloadsView& view) {
  // This overload takes a fresh snapshot from the manager and draws from it.
  downloads_page_ui(core, view, read_downloads(*core.downloads));
}

void downloads_page_ui(AppCore& core, DownloadsView& view, const DownloadSnapshot& snapshot) {
  const Palette& p = palette_for();
  const Strings& s = *core.strings;
  const TransferCounts& counts = snapshot.counts;
  const double speed = snapshot.speed;

  ListCommand command = ListCommand::None;
  page_header_row("downloads-header", s.tab_downloads, downloads_subtitle(s, counts.running, speed),
                  [&] { command = transfer_toolbar(s); });
  // A toolbar command goes to the manager at once, before the list below is drawn.
  apply_list_command(*core.downloads, command);
  add_space(16.0f);
  {
    // The card frame closes at the brace, so it wraps the link box only.
    FrameScope card(card_frame(p, p.dark));
    download_links_box(core, view, p);
  }
  add_space(14.0f);
  download_stats_cards(core, counts, speed);
  add_space(16.0f);
  // The rows of the list append to this list, and it is applied once transfer_list has returned.
  std::vector<DownloadRowAction> actions;
  transfer_list(s, snapshot, view.filter, "dl-list", EmptyLook{icon::CLOUD_ARROW_DOWN, s.dl_empty_title, s.dl_empty},
                [&](download::DownloadTask& task) { download_row_ui(core, view, task, actions); });
  apply_download_actions(core, view, actions);
}

}  // namespace mireloft::app
