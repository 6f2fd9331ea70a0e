#include "app/pages/downloads/downloads_ui.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/state/aggregates.h"
#include "download/manager.h"
#include "i18n/strings.h"
#include "theme/anim.h"
#include "theme/icons.h"
#include "util/format.h"
#include "widgets/badges.h"
#include "widgets/buttons.h"
#include "widgets/clipped_text.h"
#include "widgets/controls.h"
#include "widgets/inputs.h"
#include "widgets/page_frame.h"
#include "widgets/paste.h"
#include "widgets/progress.h"
#include "widgets/row_id.h"
#include "widgets/surfaces.h"
#include "widgets/text_utils.h"
#include "widgets/view_parts.h"

// GCC 12 misreads the string inside a moved row action as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace mireloft::app {

namespace {

constexpr float kRowHeight = 70.0f;
constexpr std::string_view kPasteKey = "dl-paste-pending";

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

Color bar_color(const Palette& p, download::TaskState s) {
  using download::TaskState;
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

void downloads_toolbar(AppCore& core) {
  const Strings& s = *core.strings;
  if (button(ButtonKind::Ghost, icon::PLAY, s.resume_all, 0.0f, 34.0f).clicked) core.downloads->resume_all();
  add_space_x(6.0f);
  if (button(ButtonKind::Ghost, icon::PAUSE, s.pause_all, 0.0f, 34.0f).clicked) core.downloads->pause_all();
  add_space_x(6.0f);
  if (button(ButtonKind::Ghost, icon::BROOM, s.clear_finished, 0.0f, 34.0f).clicked) core.downloads->clear_finished();
}

// The link box's requests of one frame.
struct BoxRequests {
  bool new_folder = false;
  bool start = false;
  bool paste = false;
};

void download_links_box(AppCore& core, DownloadsView& view, const Palette& p) {
  const Strings& s = *core.strings;
  DownloadsView& v = view;
  if (paste_due(kPasteKey)) core.host().paste_into_focused();
  text_area("dl-links", v.links, s.dl_paste, 3);
  add_space(12.0f);
  const bool can_start = !v.busy && has_link_text(v.links);
  BoxRequests req;

  // The folder row: the buttons at the right edge, the folder in what remains.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID buttons_w_key = ImGui::GetID("dl-buttons-w");
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = available_width();
  const float buttons_w = storage->GetFloat(buttons_w_key, 0.0f);
  const float row_h = 36.0f;
  ImGui::SetCursorScreenPos(ImVec2(start.x + width - buttons_w, start.y));
  ImGui::BeginGroup();
  if (v.busy) {
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, start.y + 8.0f));
    spinner(20.0f, p.accent);
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, start.y));
  }
  if (button(ButtonKind::Ghost, icon::FOLDER_OPEN, s.open_folder, 0.0f, 36.0f).clicked) open_download_folder(core);
  add_space_x(6.0f);
  if (button(ButtonKind::Secondary, icon::CLIPBOARD_TEXT, s.paste, 0.0f, 36.0f).clicked) req.paste = true;
  add_space_x(6.0f);
  ImGui::BeginDisabled(!can_start);
  if (button(ButtonKind::Primary, icon::DOWNLOAD_SIMPLE, v.busy ? s.dl_adding : s.dl_start, 136.0f, 36.0f).clicked)
    req.start = true;
  ImGui::EndDisabled();
  ImGui::EndGroup();
  const float new_buttons_w = ImGui::GetItemRectSize().x;
  storage->SetFloat(buttons_w_key, new_buttons_w);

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
  const std::string shown = shorten_middle(dir, 52);
  const Galley dir_g = galley(shown, FontRef{13.0f, FontFamily::Medium});
  if (x < left_max) {
    const ImRect dir_rect(ImVec2(x, cy - dir_g.size.y * 0.5f),
                          ImVec2(std::min(x + dir_g.size.x, left_max), cy + dir_g.size.y * 0.5f));
    paint_clipped_text(dl, dir_rect.Min, left_max, shown, FontRef{13.0f, FontFamily::Medium}, p.text);
    if (ImGui::IsMouseHoveringRect(dir_rect.Min, dir_rect.Max) && ImGui::IsWindowHovered())
      ImGui::SetTooltip("%s", dir.c_str());
  }
  ImGui::SetCursorScreenPos(start);
  allocate(ImVec2(width, row_h), Sense::Hover, 0);

  // The requests, in their order.
  if (req.new_folder) choose_download_folder(core);
  if (req.start) start_adding_links(core, view);
  if (req.paste) request_paste(kPasteKey);

  for (const std::string& note : v.notes) note_line(note, p);
}

void download_stats_cards(AppCore& core, const TransferCounts& counts, double speed) {
  const Strings& s = *core.strings;
  const Palette& p = palette_for();
  const float run = animate_value(id_of("st-run"), static_cast<float>(counts.running), 0.5f);
  const float spd = animate_value(id_of("st-speed"), static_cast<float>(speed), 0.5f);
  const float done = animate_value(id_of("st-done"), static_cast<float>(counts.completed), 0.5f);
  const float wait = animate_value(id_of("st-wait"), static_cast<float>(counts.queued), 0.5f);
  auto whole = [](float v) { return std::to_string(static_cast<long long>(std::llround(v))); };
  const float width = available_width();
  const float gap = 12.0f;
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
    bottom = std::max(bottom, ImGui::GetItemRectMax().y);
  }
  ImGui::SetCursorScreenPos(start);
  allocate(ImVec2(width, bottom - start.y), Sense::Hover, 0);
}

void download_filter_chips(AppCore& core, DownloadsView& view, const FilterCounts& c) {
  const Strings& s = *core.strings;
  const std::string l0 = std::string(s.filter_all) + "  " + std::to_string(c.all);
  const std::string l1 = std::string(s.filter_active) + "  " + std::to_string(c.in_progress);
  const std::string l2 = std::string(s.filter_done) + "  " + std::to_string(c.done);
  const std::string l3 = std::string(s.filter_failed) + "  " + std::to_string(c.failed);
  const std::array<SegmentOption<std::uint8_t>, 4> options{{{0, l0}, {1, l1}, {2, l2}, {3, l3}}};
  segmented<std::uint8_t>(view.filter, options);
}

}  // namespace

void download_row_ui(AppCore& core, DownloadsView& view, download::DownloadTask& task,
                     std::vector<DownloadRowAction>& actions) {
  const float row_w = available_width();
  const Response r = allocate(ImVec2(row_w, kRowHeight), Sense::Hover, 0);
  if (!r.visible) return;
  const Palette& p = palette_for();
  const Strings& s = *core.strings;
  const DownloadRowView row = read_download_row(task);
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImDrawList* dl = painter();
  fill_rect(dl, r.rect, 12.0f, p.surface);
  stroke_rect_inside(dl, r.rect, 12.0f, 1.0f, r.hovered ? p.border_strong : p.border);
  const float left = r.rect.Min.x, right = r.rect.Max.x, top = r.rect.Min.y, bottom = r.rect.Max.y;
  const float cy = (top + bottom) * 0.5f;
  const float w = std::clamp(0.27f * row_w, 170.0f, 300.0f);
  const StateBadge badge = download_badge(s, p, row.state);

  // Kind tile.
  ImGui::SetCursorScreenPos(ImVec2(left + 14.0f, cy - 20.0f));
  file_icon(file_kind_of(row.name), 40.0f);

  // Name and status line.
  const float info_l = left + 66.0f;
  const float info_r = right - 184.0f - w;
  const FontRef name_font{14.0f, FontFamily::Medium};
  const Galley name_g = galley(row.name, name_font);
  paint_clipped_text(dl, ImVec2(info_l, top + 12.0f), info_r, row.name, name_font, p.text);
  const ImRect name_rect(ImVec2(info_l, top + 12.0f),
                         ImVec2(std::min(info_l + name_g.size.x, info_r), top + 12.0f + name_g.size.y));
  if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(name_rect.Min, name_rect.Max))
    ImGui::SetTooltip("%s", download_local_path(row).string().c_str());
  const float status_y = top + 12.0f + name_g.size.y + 5.0f;
  ImGui::SetCursorScreenPos(ImVec2(info_l, status_y));
  const Response chip_r = chip(badge, row.state == download::TaskState::Running);
  const ToneText status = download_status_text(row);
  const FontRef status_font{12.5f, FontFamily::Proportional};
  const Galley status_g = galley(status.text, status_font);
  paint_clipped_text(dl, ImVec2(chip_r.rect.Max.x + 8.0f, chip_r.rect.GetCenter().y - status_g.size.y * 0.5f), info_r,
                     status.text, status_font, tone_color(p, status.tone));

  // Progress, or the password form.
  const float prog_l = right - 164.0f - w;
  const float prog_r = right - 164.0f;
  if (row.state == download::TaskState::NeedPassword) {
    std::string& typed = view.password_inputs[row.uid];
    bool& shown = view.password_shown[row.uid];
    ImGui::SetCursorScreenPos(ImVec2(prog_l, cy - 18.0f));
    const Response field = text_field("pw", typed, icon::LOCK_KEY, s.dl_password_for, w - 92.0f, &shown);
    const bool enter = field.lost_focus && enter_pressed();
    ImGui::SameLine(0.0f, 8.0f);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, cy - 18.0f));
    const bool clicked = button(ButtonKind::Primary, "", s.dl_unlock, 84.0f, 36.0f).clicked;
    if ((clicked || enter) && !typed.empty()) actions.push_back(download_action::Unlock{typed, row.uid});
  } else {
    const float fraction = download_fraction(row);
    const float line_h = ImGui::GetFrameHeight();
    const float line_top = top + 14.0f;
    const FontRef pct_font{13.0f, FontFamily::SemiBold};
    const std::string pct = percent_text(fraction);
    const Galley pct_g = galley(pct, pct_font);
    paint_galley(dl, ImVec2(prog_l, line_top + (line_h - pct_g.size.y) * 0.5f), pct_g, p.text);
    const std::string rate = download_rate_text(row);
    const Galley rate_g = galley(rate, FontRef{12.0f, FontFamily::Proportional});
    const float rate_x = std::max(prog_r - rate_g.size.x, prog_l + pct_g.size.x + 8.0f);
    paint_clipped_text(dl, ImVec2(rate_x, line_top + (line_h - rate_g.size.y) * 0.5f), prog_r, rate,
                       FontRef{12.0f, FontFamily::Proportional}, p.text_muted);
    ImGui::SetCursorScreenPos(ImVec2(prog_l, std::min(line_top + line_h + 8.0f, bottom - 14.0f - 6.0f)));
    const std::string key = "dl" + std::to_string(row.uid);
    progress_bar(key, w, fraction, bar_color(p, row.state), row.state == download::TaskState::Running);
  }

  // Buttons from the right edge leftwards.
  float bx = right - 12.0f - 30.0f;
  for (DownloadButton b : download_row_buttons(row)) {
    ImGui::SetCursorScreenPos(ImVec2(bx, cy - 15.0f));
    bx -= 34.0f;
    switch (b) {
      case DownloadButton::Remove:
        if (icon_button(icon::X, s.remove).clicked) actions.push_back(download_action::Remove{row.uid});
        break;
      case DownloadButton::Pause:
        if (icon_button(icon::PAUSE, s.pause).clicked) actions.push_back(download_action::Pause{row.uid});
        break;
      case DownloadButton::Resume:
        if (icon_button(icon::PLAY, s.resume, p.accent).clicked) actions.push_back(download_action::Resume{row.uid});
        break;
      case DownloadButton::CopyLink:
        if (icon_button(icon::LINK_SIMPLE, s.copy_link).clicked)
          actions.push_back(download_action::CopyText{core.api->file_web_link(row.file_id)});
        break;
      case DownloadButton::ShowInFolder:
        if (icon_button(icon::FOLDER_OPEN, s.show_in_folder).clicked) core.host().show_in_folder(*row.final_path);
        break;
      case DownloadButton::OpenFile:
        if (icon_button(icon::ARROW_SQUARE_OUT, s.open_file, p.accent).clicked)
          core.host().open(row.final_path->string());
        break;
    }
  }
  ImGui::SetCursorScreenPos(after);
}

void downloads_page_ui(AppCore& core, DownloadsView& view) {
  const Palette& p = palette_for();
  const Strings& s = *core.strings;
  const DownloadList snapshot = core.downloads->snapshot();
  const TransferCounts counts = download_counts(*core.downloads);
  const double speed = total_download_speed(*core.downloads);

  page_header_row(s.tab_downloads, downloads_subtitle(s, counts.running, speed), [&] { downloads_toolbar(core); });
  add_space(16.0f);
  {
    FrameScope card(card_frame(p, p.dark));
    download_links_box(core, view, p);
  }
  add_space(14.0f);
  download_stats_cards(core, counts, speed);
  add_space(16.0f);
  download_filter_chips(core, view, download_filter_counts(snapshot));
  add_space(10.0f);

  const DownloadList shown = filter_downloads(snapshot, view.filter);
  if (shown.empty()) {
    empty_state(icon::CLOUD_ARROW_DOWN, s.dl_empty_title, s.dl_empty);
    return;
  }
  std::vector<DownloadRowAction> actions;
  ImGui::BeginChild("dl-list", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_NoBackground);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(shown.size()), kRowHeight + ImGui::GetStyle().ItemSpacing.y);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      download::DownloadTask& task = *shown[static_cast<std::size_t>(i)];
      const RowIdScope id(task.uid);
      download_row_ui(core, view, task, actions);
    }
  }
  clipper.End();
  ImGui::EndChild();
  apply_download_actions(core, view, actions);
}

}  // namespace mireloft::app
