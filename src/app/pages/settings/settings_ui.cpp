/*
 * Draws the Settings page inside a scrolling child: three cards built from kSettingRows, then
 * Account and About cards, all capped at 760 px wide. Each row's control comes as a Control whose
 * size is known before drawing, so settings_row can right-align and vertically centre it. The
 * control's draw function edits core.config directly and returns whether it changed. Changed keys
 * collect in a SettingChanges, which settings_branch_ui passes to apply_settings only after the
 * child and all pushed styles are closed. The sign-out click travels back as the return value.
 */
#include "app/pages/settings/settings_ui.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/pages/settings/settings_page.h"
#include "config/local_state.h"
#include "i18n/strings.h"
#include "theme/icons.h"
#include "util/format.h"
#include "widgets/buttons.h"
#include "widgets/controls.h"
#include "widgets/logo.h"
#include "widgets/row_layout.h"
#include "widgets/surfaces.h"
#include "widgets/text_utils.h"
#include "widgets/tooltip.h"
#include "widgets/view_parts.h"

namespace mireloft::app {

namespace {

constexpr float kCardMaxWidth = 760.0f;
constexpr float kRowMinHeight = 44.0f;

// Caps the width of the layout for a scope.
class WidthLimit {
 public:
  // Narrows the right edges of WorkRect and ContentRegionRect to cursor x plus max_width, never
  // widening them. With the cursor at 40 and the window edge at 1200, the edge becomes 800; an
  // edge at 600 stays 600. The destructor restores the saved edges of the current window, so the
  // object must die in the window it was made in. Copying is deleted so the restore happens only
  // once.
  explicit WidthLimit(float max_width) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    work_ = w->WorkRect.Max.x;
    content_ = w->ContentRegionRect.Max.x;
    const float right = ImGui::GetCursorScreenPos().x + max_width;
    w->WorkRect.Max.x = std::min(work_, right);
    w->ContentRegionRect.Max.x = std::min(content_, right);
  }
  ~WidthLimit() {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    w->WorkRect.Max.x = work_;
    w->ContentRegionRect.Max.x = content_;
  }
  WidthLimit(const WidthLimit&) = delete;
  WidthLimit& operator=(const WidthLimit&) = delete;

 private:
  float work_;
  float content_;
};

template <typename Body>
void settings_card(std::string_view glyph, std::string_view title, const Palette& p, bool dark, Body&& body) {
  // Header row.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The header row is at least 30 tall, and the glyph and title are each centred on it.
  const float row_h = std::max(ImGui::GetFrameHeight(), 30.0f);
  const Galley g = galley(glyph, FontRef{16.0f, FontFamily::IconsFill});
  const Galley t = galley(title, FontRef{15.0f, FontFamily::SemiBold});
  place_centred(start.x, start.y, row_h, g.size.y);
  label(glyph, FontRef{16.0f, FontFamily::IconsFill}, p.accent);
  place_centred(start.x + g.size.x + ImGui::GetStyle().ItemSpacing.x, start.y, row_h, t.size.y);
  label(title, FontRef{15.0f, FontFamily::SemiBold}, p.text);
  close_row(start, std::max(available_width(), 1.0f), row_h);
  add_space(4.0f);
  {
    FrameStyle st;
    st.fill = p.surface;
    st.stroke = Stroke{1.0f, p.border};
    st.corner_radius = 14.0f;
    st.margin_left = st.margin_right = 20.0f;
    st.margin_top = st.margin_bottom = 8.0f;
    // The shadow alpha is 40 in dark mode and 9 in light mode.
    st.shadow = Shadow{ImVec2(0.0f, 2.0f), 10.0f, 0.0f, black_alpha(dark ? 40 : 9)};
    st.fill_width = true;
    // body runs inside FrameScope, so the framed surface closes around whatever body drew.
    FrameScope frame(st);
    body();
  }
  add_space(20.0f);
}

void separator(const Palette& p) {
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const float w = std::max(available_width(), 0.0f);
  // Coordinates snap to 1/32 px, and the 0.5 offset centres the 1 px line. For example, y 100.3
  // becomes 100.8, then 3225.6/32 rounds to 3226/32, which is 100.8125.
  auto snap = [](float v) { return std::round(v * 32.0f) / 32.0f; };
  line_segment(painter(), ImVec2(snap(a.x), snap(a.y + 0.5f)), ImVec2(snap(a.x + w), snap(a.y + 0.5f)), 1.0f, p.border);
  // The 1 px dummy moves the cursor below the line so the next item does not overlap it.
  ImGui::Dummy(ImVec2(0.0f, 1.0f));
}

// A control's size, known before it is drawn, and the drawing, which says whether
// the setting changed.
struct Control {
  // Must match what draw occupies, because settings_row positions the control from this size
  // before drawing it.
  ImVec2 size;
  std::function<bool()> draw;
};

// A row: the label and description on the left, the control at the right edge;
// true when the control changed its setting.
bool settings_row(std::string_view label_text, std::string_view desc, const Palette& p, const Control& control) {
  // The row height is the largest of 44, the left block (label plus 2 plus the wrapped
  // description) and the control's height. The left block is centred: left 30 in a 44 row starts 7
  // down.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = std::max(available_width(), 0.0f);
  // Capped at the row width, so in rows narrower than 220 the description does not wrap wider than
  // the row.
  const float col_w = std::min(settings_label_width(width), width);
  const FontRef label_font{14.0f, FontFamily::Medium};
  const FontRef desc_font{12.5f, FontFamily::Proportional};
  const float label_h = galley(label_text, label_font).size.y;
  const float desc_h = wrapped_size(desc, desc_font, col_w).y;
  const float left_h = label_h + 2.0f + desc_h;
  const float row_h = std::max({kRowMinHeight, left_h, control.size.y});

  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + std::round((row_h - left_h) * 0.5f)));
  ImGui::BeginGroup();
  label(label_text, label_font, p.text);
  add_space(2.0f);
  wrapped_label(desc, desc_font, p.text_muted, col_w);
  ImGui::EndGroup();

  place_centred(start.x + width - control.size.x, start.y, row_h, control.size.y);
  const bool changed = control.draw();
  // close_row moves the cursor past the full row height, whatever the control left behind.
  close_row(start, width, row_h);
  return changed;
}

Control stepper_control(std::uint64_t& value, std::uint64_t upper) {
  // The lower bound is always 1. The lambda holds a reference into core.config, so it must be
  // drawn while that config lives.
  return Control{ImVec2(118.0f, 34.0f), [&value, upper] { return stepper(value, 1, upper); }};
}

Control switch_control(bool& on) {
  // The widget ID is the fixed "public"; the table holds one Switch row.
  return Control{ImVec2(40.0f, 22.0f), [&on] { return toggle_switch("public", on).changed; }};
}

Control download_folder_control(AppCore& core, const Palette& p) {
  const Strings& s = *core.strings;
  const std::string shown = core.config.download_dir.string();
  // The path is shortened in the middle to 40, and the full path appears in a tooltip on hover.
  // The width is the shortened text plus the gap plus the button.
  const std::string short_text = shorten_middle(shown, 40);
  const FontRef font{12.5f, FontFamily::Medium};
  const Galley g = galley(short_text, font);
  const float bw = button_width(icon::FOLDER_OPEN, s.dl_change, 34.0f);
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  return Control{ImVec2(g.size.x + gap + bw, 34.0f), [&core, &p, shown, short_text, font, g, gap] {
                   const ImVec2 at = ImGui::GetCursorScreenPos();
                   place_centred(at.x, at.y, 34.0f, g.size.y);
                   const Response r = label(short_text, font, p.text_muted);
                   if (r.hovered) tooltip_for(r.rect, shown);
                   ImGui::SetCursorScreenPos(ImVec2(at.x + g.size.x + gap, at.y));
                   if (!button(ButtonKind::Secondary, icon::FOLDER_OPEN, core.strings->dl_change, 0.0f, 34.0f).clicked)
                     return false;
                   // The same folder picked again counts as a change: config.json is written.
                   Picked picked = core.host().pick_folder(core.config.download_dir);
                   if (picked.no_picker) {
                     core.notice_no_picker();
                     return false;
                   }
                   // A change is reported only when a path came back and set_download_dir accepts
                   // it; a cancelled picker changes nothing.
                   return !picked.paths.empty() && core.set_download_dir(picked.paths.front());
                 }};
}

// Fixed at 230 wide. The texts and the system locale are worked out each time the combo draws, and
// the popup's height is capped at 420.
Control language_combo(AppCore& core) {
  const float h = ImGui::GetFrameHeight();
  return Control{
      ImVec2(230.0f, h), [&core] {
        const Strings& s = *core.strings;
        const std::string locale = system_language();
        const std::string system_text = system_language_entry(s, locale);
        const std::string shown = language_selected_text(core.config.lang, s, locale);
        const std::string before = core.config.lang;
        ImGui::SetNextItemWidth(230.0f);
        ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, 420.0f));
        if (ImGui::BeginCombo("##language", shown.c_str())) {
          // Rows at the kit's item height, their text centred on them; the list opens
          // at its top and scrolls to the entries below.
          if (ImGui::IsWindowAppearing()) ImGui::SetScrollY(0.0f);
          ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
          ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.0f, 0.5f));
          const ImVec2 row(0.0f, ImGui::GetFrameHeight());
          // Choosing the entry already in force writes nothing, so the comparison with before
          // reports no change.
          if (ImGui::Selectable(system_text.c_str(), core.config.lang == "system", ImGuiSelectableFlags_None, row) &&
              core.config.lang != "system")
            core.config.lang = "system";
          for (const Language& l : LANGUAGES) {
            const std::string name(l.native_name);
            // Each entry's ID is its code, so entries stay distinct even if two native names
            // matched.
            ImGui::PushID(std::string(l.code).c_str());
            if (ImGui::Selectable(name.c_str(), core.config.lang == l.code, ImGuiSelectableFlags_None, row) &&
                core.config.lang != l.code)
              core.config.lang = std::string(l.code);
            ImGui::PopID();
          }
          // Pops the two vars pushed inside the open branch, so pushes and pops match only when
          // the combo is open.
          ImGui::PopStyleVar(2);
          ImGui::EndCombo();
        }
        return core.config.lang != before;
      }};
}

Control theme_control(AppCore& core) {
  const Strings& s = *core.strings;
  const std::array<SegmentOption<std::string>, 3> options{
      {{"system", s.theme_system}, {"light", s.theme_light}, {"dark", s.theme_dark}}};
  float w = 6.0f;
  // The width is 6 plus each label's width plus 26. Labels of 50, 40 and 35 give 209.
  for (const auto& o : options) w += layout_text(o.label, FontFamily::Medium).size.x + 26.0f;
  // options is copied into the lambda because the local array ends when theme_control returns.
  return Control{ImVec2(w, 34.0f), [&core, options] {
                   return segmented(core.config.theme, std::span<const SegmentOption<std::string>>(options));
                 }};
}

// The control of a row of the table.
Control row_control(AppCore& core, const SettingRow& row, const Palette& p) {
  // Theme breaks out of the switch to theme_control. Stepper and Switch dereference the row's
  // member pointers, so those rows must set count or flag.
  switch (row.control) {
    case SettingControl::Folder:
      return download_folder_control(core, p);
    case SettingControl::Stepper:
      return stepper_control(core.config.*row.count, row.upper);
    case SettingControl::Switch:
      return switch_control(core.config.*row.flag);
    case SettingControl::Language:
      return language_combo(core);
    case SettingControl::Theme:
      break;
  }
  return theme_control(core);
}

// The rows of a card, separated by lines; a row whose control changed its setting
// joins `changes`.
void card_rows(AppCore& core, SettingsCard card, const Palette& p, SettingChanges& changes) {
  // Walks the whole table in order, keeps the rows of this card and draws a separator only between
  // them.
  const Strings& s = *core.strings;
  add_space(8.0f);
  bool first = true;
  for (const SettingRow& row : kSettingRows) {
    if (row.card != card) continue;
    if (!first) {
      add_space(8.0f);
      separator(p);
      add_space(8.0f);
    }
    first = false;
    if (settings_row(s.*row.label, s.*row.description, p, row_control(core, row, p))) changes.add(row.key);
  }
  add_space(8.0f);
}

// ---- Account and About

void stat_column(std::string_view caption, std::string_view value, const Palette& p) {
  ImGui::BeginGroup();
  // The caption is upper-cased with Unicode rules, not byte by byte.
  label(to_upper_unicode(caption), FontRef{10.5f, FontFamily::SemiBold}, p.text_faint);
  add_space(1.0f);
  label(value, FontRef{14.0f, FontFamily::Medium}, p.text);
  ImGui::EndGroup();
}

bool account_body(AppCore& core, const Palette& p) {
  const Strings& s = *core.strings;
  const User& u = core.user;
  // Summary: avatar, name and mail.
  {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float name_h = galley(u.username, FontRef{16.0f, FontFamily::SemiBold}).size.y;
    // An empty mail adds no height, so the name alone is centred beside the 48 px avatar.
    const float mail_h = u.email.empty() ? 0.0f : 3.0f + galley(u.email, FontRef{13.0f}).size.y;
    const float row_h = std::max(48.0f, name_h + mail_h);
    place_centred(start.x, start.y, row_h, 48.0f);
    avatar(u.username, 48.0f);
    place_centred(start.x + 48.0f + 4.0f + ImGui::GetStyle().ItemSpacing.x, start.y, row_h, name_h + mail_h);
    ImGui::BeginGroup();
    label(u.username, FontRef{16.0f, FontFamily::SemiBold}, p.text);
    if (!u.email.empty()) {
      add_space(3.0f);
      label(u.email, FontRef{13.0f}, p.text_muted);
    }
    ImGui::EndGroup();
    close_row(start, std::max(available_width(), 1.0f), row_h);
  }
  add_space(12.0f);
  // Storage and the largest file.
  {
    stat_column(s.set_storage, format_size(u.storageUsed), p);
    if (u.maxFileSizeLabel) {
      ImGui::SameLine(0.0f, 28.0f);
      stat_column(s.set_max_file, *u.maxFileSizeLabel, p);
    }
  }
  add_space(14.0f);
  // Opens the API's base address; only the sign-out click is returned to the caller.
  if (button(ButtonKind::Secondary, icon::GLOBE, s.set_open_site, 0.0f, 34.0f).clicked)
    core.open_web_address(core.api->base_url());
  ImGui::SameLine();
  return button(ButtonKind::Ghost, icon::SIGN_OUT, s.sign_out, 0.0f, 34.0f).clicked;
}

void about_body(AppCore& core, const Palette& p) {
  const Strings& s = *core.strings;
  {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = std::max(available_width(), 1.0f);
    const std::string version = fill_placeholders(s.set_version, {{"v", kAppVersion}});
    const float line1 = galley("Mireloft for Linux", FontRef{15.0f, FontFamily::SemiBold}).size.y;
    const float line2 = galley(version, FontRef{12.5f}).size.y;
    const float text_h = line1 + 2.0f + line2;
    // The row is at least as tall as the 40 px logo and the 34 px buttons.
    const float row_h = std::max({40.0f, text_h, 34.0f});
    place_centred(start.x, start.y, row_h, 40.0f);
    draw_logo(core.logo, 40.0f);
    place_centred(start.x + 40.0f + ImGui::GetStyle().ItemSpacing.x, start.y, row_h, text_h);
    ImGui::BeginGroup();
    label("Mireloft for Linux", FontRef{15.0f, FontFamily::SemiBold}, p.text);
    add_space(2.0f);
    label(version, FontRef{12.5f}, p.text_muted);
    ImGui::EndGroup();
    // Buttons from the right edge.
    float x = start.x + width;
    x -= button_width(icon::ARROWS_CLOCKWISE, s.set_check_update, 34.0f);
    place_centred(x, start.y, row_h, 34.0f);
    if (button(ButtonKind::Secondary, icon::ARROWS_CLOCKWISE, s.set_check_update, 0.0f, 34.0f).clicked) {
      // The old status is cleared before a new check, so a stale message does not stay on screen.
      core.update_status.reset();
      core.check_update();
    }
    x -= ImGui::GetStyle().ItemSpacing.x + button_width(icon::FOLDER_SIMPLE, s.set_data_folder, 34.0f);
    place_centred(x, start.y, row_h, 34.0f);
    if (button(ButtonKind::Ghost, icon::FOLDER_SIMPLE, s.set_data_folder, 0.0f, 34.0f).clicked) {
      const std::filesystem::path dir = core.data_dir();
      std::error_code ec;
      // The folder is created before opening; errors go into ec and are not acted on.
      std::filesystem::create_directories(dir, ec);
      core.host().open(dir.string());
    }
    close_row(start, width, row_h);
  }
  if (core.update_status) {
    add_space(6.0f);
    wrapped_label(*core.update_status, FontRef{12.5f}, p.text_muted, std::max(available_width(), 1.0f));
  }
  if (core.update) {
    add_space(10.0f);
    const Release& release = *core.update;
    FrameStyle st;
    st.fill = p.accent_soft;
    st.corner_radius = 10.0f;
    st.margin_left = st.margin_right = st.margin_top = st.margin_bottom = 12.0f;
    st.fill_width = true;
    FrameScope frame(st);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = std::max(available_width(), 1.0f);
    const float bw = button_width(icon::DOWNLOAD_SIMPLE, s.update_get, 34.0f);
    const Galley spark = galley(icon::SPARKLE, FontRef{18.0f, FontFamily::IconsFill});
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    // The text column gets what is left after the glyph, the button and three gaps, at least 40.
    // Width 600, glyph 20, button 120 and gap 8 give 436.
    const float text_w = std::max(width - spark.size.x - bw - 3.0f * gap, 40.0f);
    const std::string headline = fill_placeholders(s.update_available, {{"v", release.version}});
    const float h1 = galley(headline, FontRef{13.5f, FontFamily::SemiBold}).size.y;
    const float h2 = release.notes.empty() ? 0.0f : wrapped_size(release.notes, FontRef{12.5f}, text_w).y;
    const float text_h = h1 + h2;
    const float row_h = std::max({text_h, 34.0f, spark.size.y});
    place_centred(start.x, start.y, row_h, spark.size.y);
    label(icon::SPARKLE, FontRef{18.0f, FontFamily::IconsFill}, p.accent);
    place_centred(start.x + spark.size.x + gap, start.y, row_h, text_h);
    ImGui::BeginGroup();
    label(headline, FontRef{13.5f, FontFamily::SemiBold}, p.text);
    if (!release.notes.empty()) wrapped_label(release.notes, FontRef{12.5f}, p.text_muted, text_w);
    ImGui::EndGroup();
    place_centred(start.x + width - bw, start.y, row_h, 34.0f);
    if (button(ButtonKind::Primary, icon::DOWNLOAD_SIMPLE, s.update_get, 0.0f, 34.0f).clicked)
      core.open_web_address(release.url);
    close_row(start, width, row_h);
  }
}

bool settings_page_ui(AppCore& core, SettingChanges& changes) {
  bool sign_out = false;
  const Palette& p = palette_for();
  const bool dark = dark_in_force();
  const Strings& s = *core.strings;
  // Lives for the whole function, so every card drawn below is capped.
  WidthLimit limit(kCardMaxWidth);
  struct SettingsCardLook {
    SettingsCard card;
    std::string_view glyph;
    std::string_view title;
  };
  const SettingsCardLook cards[] = {{SettingsCard::Downloads, icon::DOWNLOAD_SIMPLE, s.set_downloads},
                                    {SettingsCard::Uploads, icon::UPLOAD_SIMPLE, s.set_uploads},
                                    {SettingsCard::Appearance, icon::SPARKLE, s.set_look}};
  for (const SettingsCardLook& look : cards)
    settings_card(look.glyph, look.title, p, dark, [&] { card_rows(core, look.card, p, changes); });
  // The account body's return value is the only source of sign_out.
  settings_card(icon::USER_CIRCLE, s.set_account, p, dark, [&] { sign_out = account_body(core, p); });
  settings_card(icon::INFO, s.set_about, p, dark, [&] { about_body(core, p); });
  add_space(12.0f);
  return sign_out;
}

}  // namespace

// ChildBg and WindowPadding are pushed before BeginChild because they take effect when the child
// is made. Zero vertical ItemSpacing inside means every gap is an explicit add_space. Pops run in
// reverse order, and apply_settings runs after all drawing, so new strings or a new theme show
// from the next frame.
bool settings_branch_ui(AppCore& core, UploadsView& uploads) {
  SettingChanges changes;
  ImGui::PushID("settings-page");
  page_header(core.strings->tab_settings, core.strings->set_subtitle);
  add_space(16.0f);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::BeginChild("settings-scroll", ImVec2(0.0f, 0.0f), false);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  const bool sign_out = settings_page_ui(core, changes);
  ImGui::PopStyleVar();
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  ImGui::PopID();
  apply_settings(core, uploads, changes);
  return sign_out;
}

}  // namespace mireloft::app
