/*
 * Draws the Remote upload page: a card where the user types or pastes addresses, picks the
 * destination shared with the Uploads page and starts the jobs, then a scrolling list of job rows.
 * Row buttons never act while the list is drawing. Each one records its request in a RemoteSlots,
 * and apply_remote_slots runs only after the list's child window has ended. A paste works in two
 * steps. The Paste button requests it on one frame, and on a later frame paste_due fires at the
 * top of the card, before the text area is drawn, so the host pastes into whatever widget then has
 * focus.
 */
#include "app/pages/remote/remote_ui.h"

#include "app/pages/transfers/transfer_list_ui.h"
#include "app/pages/uploads/uploads_ui.h"
#include "i18n/strings.h"
#include "theme/icons.h"
#include "widgets/badges.h"
#include "widgets/buttons.h"
#include "widgets/edge_group.h"
#include "widgets/inputs.h"
#include "widgets/page_frame.h"
#include "widgets/paste.h"
#include "widgets/row_id.h"
#include "widgets/row_layout.h"
#include "widgets/surfaces.h"

namespace mireloft::app {

namespace {

// The same key must be used by request_paste after the Paste button and by paste_due at the top of
// the card, or the requested paste is never carried out.
constexpr std::string_view kPasteKey = "remote-paste-pending";

// remote_badge picks the category. Done and Failed return their own look, and Running breaks out
// of the switch to the running look at the end.
StateBadge job_badge(const Strings& s, const Palette& p, std::string_view state) {
  switch (remote_badge(state)) {
    case RemoteBadge::Done:
      return {s.st_done, icon::CHECK_CIRCLE, p.success, p.success_soft};
    case RemoteBadge::Failed:
      return {s.st_failed, icon::WARNING_CIRCLE, p.danger, p.danger_soft};
    case RemoteBadge::Running:
      break;
  }
  return {s.st_running, icon::LIGHTNING, p.accent_text, p.accent_soft};
}

// The status line prefers the error, then the finished link, then the source address, and its
// colour follows the same choice. For example, a job holding both an error and a link shows the
// error in the danger colour. When begin_row yields no frame, nothing else of the row is drawn and
// no slot can be filled.
void remote_job_row(const AppCore& core, const RemoteJobRow& job, RemoteSlots& slots) {
  const Palette& p = palette_for();
  const Strings& s = *core.strings;
  const StateBadge badge = job_badge(s, p, job.state);
  // Only the exact state "running" counts; it feeds both the row look and the progress bar.
  const bool running = job.state == "running";
  const std::optional<RowFrame> frame = begin_row(RowLook{job.name, std::nullopt, badge, running, false, 100.0f});
  if (!frame) return;
  const std::string& line = job.error ? *job.error : job.link ? *job.link : job.url;
  row_status_text(*frame, line, job.error ? p.danger : job.link ? p.accent_text : p.text_muted);
  // Named by the row's own key: rows the service refused have no job id.
  row_progress(*frame, remote_fraction(job), remote_size_text(job), "remote" + std::to_string(job.key), badge.fg,
               running);
  place_row_button(*frame, 0);
  // The Copy case reads *job.link and the Cancel case *job.job_id, so remote_row_button must
  // choose them only when those fields hold values.
  switch (remote_row_button(job)) {
    case RemoteButton::Copy:
      if (icon_button(icon::COPY, s.copy_link, p.accent).clicked) slots.copy = *job.link;
      break;
    case RemoteButton::Cancel:
      if (icon_button(icon::X, s.remote_cancel).clicked) slots.cancel = *job.job_id;
      break;
    case RemoteButton::None:
      break;
  }
  end_row(*frame);
}

}  // namespace

// Each row runs inside a RowIdScope of its key, so two rows with the same name or address still
// get distinct widget IDs. A row also keeps its IDs when newer jobs are put in front of it.
void remote_jobs_ui(const AppCore& core, const std::vector<RemoteJobRow>& jobs, RemoteSlots& slots) {
  for (const RemoteJobRow& job : jobs) {
    const RowIdScope id(job.key);
    remote_job_row(core, job, slots);
  }
}

void remote_page_ui(AppCore& core, RemoteView& v, UploadsView& uploads) {
  const Palette& p = palette_for();
  const Strings& s = *core.strings;
  page_header(s.tab_remote, s.remote_subtitle);
  add_space(16.0f);
  // The box is re-split every frame, so the counter and the start check always match the current
  // text; blank lines are not counted.
  std::vector<std::string> lines = nonblank_lines(v.urls);
  const std::size_t n = lines.size();
  {
    FrameScope card(card_frame(p, p.dark));
    // Runs before text_area so a paste requested on an earlier frame lands while the address box
    // can still hold focus.
    if (paste_due(kPasteKey)) core.host().paste_into_focused();
    text_area("remote-urls", v.urls, s.remote_hint, 4);
    add_space(12.0f);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = available_width();
    // The start row: the destination on the left, the buttons from the right edge, all
    // as high as the buttons and centred on one line.
    constexpr float kRowHeight = 36.0f;
    const Galley dest = galley(s.up_destination, FontRef{13.0f, FontFamily::Medium});
    // x walks right along the row: the label's width plus 10, then a fixed 230 for the picker plus
    // 10. With start.x 100 and a label 80 wide, the picker sits at 190 and the count at 430.
    float x = start.x;
    place_centred(x, start.y, kRowHeight, dest.size.y);
    label(s.up_destination, FontRef{13.0f, FontFamily::Medium}, p.text_muted);
    x += dest.size.x + 10.0f;
    place_centred(x, start.y, kRowHeight, kRowHeight);
    folder_picker_popup(core, uploads, "remote-target", kRowHeight);
    // The picker is treated as 230 px wide here; the count would overlap it if the picker drew
    // wider.
    x += 230.0f + 10.0f;
    const std::string count = std::to_string(n) + " / " + std::to_string(kMaxRemoteAddresses);
    const Galley count_g = galley(count, FontRef{12.5f, FontFamily::Medium});
    place_centred(x, start.y, kRowHeight, count_g.size.y);
    // The count turns to the danger colour once the address count passes kMaxRemoteAddresses.
    label(count, FontRef{12.5f, FontFamily::Medium}, n > kMaxRemoteAddresses ? p.danger : p.text_faint);

    begin_right_group("remote-buttons-w", start, width);
    if (v.busy) group_spinner(start.y, 10.0f, p.accent);
    bool paste = false;
    if (button(ButtonKind::Secondary, icon::CLIPBOARD_TEXT, s.paste, 0.0f, 36.0f).clicked) paste = true;
    add_space_x(10.0f);
    bool start_clicked = false;
    // The button is disabled unless can_start_remote allows n addresses; the same rule is checked
    // again where the click is acted on.
    ImGui::BeginDisabled(!can_start_remote(v, n));
    if (button(ButtonKind::Primary, icon::CLOUD_ARROW_UP, s.remote_start, 150.0f, 36.0f).clicked) start_clicked = true;
    ImGui::EndDisabled();
    end_right_group("remote-buttons-w");
    // The positioned items leave the cursor in different places, so it is reset to the row's start
    // and a hover-only item of one full row is allocated. This advances the layout by exactly 36.
    ImGui::SetCursorScreenPos(start);
    allocate(ImVec2(width, 36.0f), Sense::Hover, 0);
    // The destination passed is uploads.target, the one the shared folder picker edits.
    if (start_clicked && can_start_remote(v, n)) start_remote(core, v, lines, uploads.target);
    // The paste is only requested here; it is performed on a later frame at the top of the card.
    if (paste) request_paste(kPasteKey);

    if (v.error) label(*v.error, FontRef{13.0f, FontFamily::Medium}, p.danger);
    add_space(4.0f);
    info_line(s.remote_intro, p.text_faint, p.text_muted);
  }
  add_space(16.0f);
  // With no jobs, the empty state replaces the list and no child window or slots are made.
  if (v.jobs.empty()) {
    empty_state(icon::LINK_SIMPLE, s.remote_empty_title, s.remote_empty);
    return;
  }
  // Slots gather every row's click for the whole list and are applied once, after EndChild.
  RemoteSlots slots;
  ImGui::BeginChild("remote-list", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_NoBackground);
  remote_jobs_ui(core, v.jobs, slots);
  ImGui::EndChild();
  apply_remote_slots(core, slots);
}

}  // namespace mireloft::app
