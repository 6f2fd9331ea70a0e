/*
 * Draws a gallery of the widget kit twice, side by side: the left half of the display uses the
 * theme style selected by use_theme_style(true) and is named dark, the right half uses the other
 * style. draw_gallery sizes a fixed, undecorated window per half, fills it with a sidebar child
 * and a padded content child, and hands the content to widgets, which lays out every kit widget in
 * titled sections. Both halves read and edit the same GalleryState, so a control changed in one
 * half shows the same value in the other. When a Probes pointer is given, screen rectangles of
 * chosen widgets are written into its per-half slots; with null nothing is recorded.
 */
#include "ui/gallery/gallery_ui.h"

#include <iterator>
#include <string_view>

#include "i18n/strings.h"
#include "theme/icons.h"
#include "theme/kit.h"
#include "widgets/badges.h"
#include "widgets/buttons.h"
#include "widgets/controls.h"
#include "widgets/inputs.h"
#include "widgets/paint.h"
#include "widgets/progress.h"
#include "widgets/surfaces.h"
#include "widgets/tooltip.h"

namespace mireloft::gallery {
namespace {

// Fixed width of the sidebar child; the content child placed beside it takes whatever width is
// left in the half.
constexpr float SIDEBAR_WIDTH = 220.0f;

// Pushes two colours and two style vars before BeginChild and pops them only after EndChild, so
// the child's background, border, padding and zero rounding hold for its whole contents.
void sidebar(const Palette& p, Probes* probes, int half) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, to_imgui(p.sidebar_bg));
  ImGui::PushStyleColor(ImGuiCol_Border, to_imgui(p.sidebar_border));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10.0f, 12.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
  ImGui::BeginChild("sidebar", ImVec2(SIDEBAR_WIDTH, 0.0f), true, ImGuiWindowFlags_AlwaysUseWindowPadding);
  // Records the sidebar child's own window rect, not the rect of any item inside it.
  if (probes != nullptr) probes->sidebar[static_cast<std::size_t>(half)] = ImGui::GetCurrentWindow()->Rect();
  // Tighter item spacing applies only to the nav items and is popped before the sparkline and
  // avatar.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 4.0f));
  nav_item(icon::DOWNLOAD_SIMPLE, "Downloads", "3", true);
  nav_item(icon::UPLOAD_SIMPLE, "Uploads", std::nullopt, false);
  nav_item(icon::FOLDER_SIMPLE, "My files", "12", false);
  nav_item(icon::LINK_SIMPLE, "Remote upload", std::nullopt, false);
  nav_item(icon::GEAR_SIX, "Settings", std::nullopt, false);
  ImGui::PopStyleVar();
  add_space(16.0f);
  // Two fixed ten-point series, drawn together in one sparkline as the accent and violet lines.
  static constexpr double down[] = {0, 2, 5, 3, 8, 13, 9, 12, 4, 6};
  static constexpr double up[] = {1, 1, 2, 4, 3, 2, 5, 3, 2, 1};
  const SparkSeries series[] = {{down, p.accent}, {up, p.violet}};
  sparkline(available_width(), 34.0f, series);
  add_space(8.0f);
  avatar("ana-maria", 34.0f);
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
}

// Heading for a section: a 4 px gap, then small faint semibold text. The returned Response lets a
// caller use the heading's rect, as the INPUTS probe does.
Response section(std::string_view title) {
  add_space(4.0f);
  return label(title, FontRef{12.0f, FontFamily::SemiBold}, palette_for().text_faint);
}

void widgets(GalleryState& st, const Palette& p, Probes* probes, std::size_t half) {
  page_header("Widget gallery", "Every widget of the kit in this theme");
  section("BUTTONS");
  const Response primary = button(ButtonKind::Primary, icon::DOWNLOAD_SIMPLE, "Download");
  // The Download button's rect is kept for later layout checks.
  if (probes != nullptr) probes->primary[half] = primary.rect;
  ImGui::SameLine();
  button(ButtonKind::Secondary, icon::FOLDER_OPEN, "Open folder");
  ImGui::SameLine();
  button(ButtonKind::Ghost, {}, "Later");
  ImGui::SameLine();
  button(ButtonKind::Danger, icon::TRASH, "Delete", 84.0f, 34.0f);
  ImGui::SameLine();
  button(ButtonKind::Secondary, icon::ARROWS_CLOCKWISE, "", 0.0f, 30.0f);
  // The two disabled buttons share visible text; the "##p" and "##d" suffixes give them distinct
  // ImGui IDs.
  ImGui::BeginDisabled();
  button(ButtonKind::Primary, {}, "Disabled##p");
  ImGui::SameLine();
  button(ButtonKind::Danger, {}, "Disabled##d");
  ImGui::EndDisabled();
  ImGui::SameLine();
  const Response pause = icon_button(icon::PAUSE, "Pause");
  ImGui::SameLine();
  const Response remove = icon_button(icon::X, "Remove", p.danger);
  ImGui::SameLine();
  icon_button(icon::COPY, "");
  if (probes != nullptr) {
    // The Pause rect owns the tooltip and the Remove rect is the button next to it.
    probes->tip_owner[half] = pause.rect;
    probes->tip_neighbour[half] = remove.rect;
  }
  // The pinned tooltip is drawn only in the second half, anchored to the Pause button.
  if (st.pin_tooltip && half == 1) tooltip_for(pause.rect, "Pause all downloads");

  const Response inputs = section("INPUTS");
  // The blank probe spans 300 to 420 px right of the INPUTS heading's right edge, at the heading's
  // height.
  if (probes != nullptr)
    probes->blank[half] = ImRect(ImVec2(inputs.rect.Max.x + 300.0f, inputs.rect.Min.y),
                                 ImVec2(inputs.rect.Max.x + 420.0f, inputs.rect.Max.y));
  text_field("search", st.search, icon::MAGNIFYING_GLASS, "Search files", 240.0f);
  ImGui::SameLine();
  text_field("password", st.password, icon::LOCK_SIMPLE, "Password", 240.0f, &st.password_shown);
  text_area("links", st.links, "Paste Mireloft links here, one per line (files or folders)\xE2\x80\xA6", 3);

  section("CONTROLS");
  toggle_switch("sw-on", st.switch_on);
  ImGui::SameLine();
  toggle_switch("sw-off", st.switch_off);
  ImGui::SameLine();
  checkbox("cb-on", st.check_on);
  ImGui::SameLine();
  checkbox("cb-off", st.check_off);
  ImGui::SameLine();
  stepper(st.connections, 1, 16);
  ImGui::SameLine();
  stepper(st.at_lower, 1, 10);
  // Options map display text to the int stored in st.filter.
  static constexpr SegmentOption<int> filters[] = {{0, "All"}, {1, "Active"}, {2, "Done"}, {3, "Failed"}};
  segmented(st.filter, std::span<const SegmentOption<int>>(filters));

  section("PROGRESS");
  // Each half passes its own id string, so the two copies of a bar never share one id. The
  // fractions 0.42 and 0.001 give one clearly filled bar and one almost empty.
  progress_bar(half == 0 ? "bar-a-dark" : "bar-a-light", 300.0f, 0.42f, p.accent, true);
  progress_bar(half == 0 ? "bar-b-dark" : "bar-b-light", 300.0f, 0.001f, p.success, false);
  // Zero vertical spacing around the skeleton row; popped right after it.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 0.0f));
  skeleton_rows(1, 52.0f);
  ImGui::PopStyleVar();

  section("BADGES AND TILES");
  const Strings& s = ENGLISH;
  // Casts 0 through 6 to TaskState; index 4 starts a new line, so badges fall into rows of four
  // and three. Only the Running badge gets the true flag.
  for (int i = 0; i <= 6; ++i) {
    if (i > 0 && i != 4) ImGui::SameLine();
    const auto state = static_cast<download::TaskState>(i);
    chip(download_badge(s, p, state), state == download::TaskState::Running);
  }
  // Nine file tiles for FileKind 0 through 8 on one row; only the first tile's rect is probed.
  for (int k = 0; k <= 8; ++k) {
    if (k > 0) ImGui::SameLine();
    const Response tile = file_icon(static_cast<FileKind>(k), 40.0f);
    if (k == 0 && probes != nullptr) probes->tile[half] = tile.rect;
  }

  section("SURFACES");
  // Splits the row into four cards with three gaps between them. Example: 800 px available and 8
  // px spacing give (800 - 24) / 4 = 194 px per card.
  const float quarter = (available_width() - 3.0f * ImGui::GetStyle().ItemSpacing.x) / 4.0f;
  const struct {
    std::string_view glyph, value, label;
    Color tint;
  } stats[] = {{icon::LIGHTNING, "3", "Active", p.accent},
               {icon::GAUGE, "8 MB/s", "Speed", p.violet},
               {icon::CHECK_CIRCLE, "128", "Completed", p.success},
               {icon::HOURGLASS, "7", "In queue", p.warning}};
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) ImGui::SameLine();
    // Numeric IDs 1 to 4 keep the four card children apart.
    ImGui::BeginChild(static_cast<ImGuiID>(i + 1), ImVec2(quarter, 76.0f), false, ImGuiWindowFlags_NoScrollbar);
    stat_card(stats[i].glyph, stats[i].value, stats[i].label, stats[i].tint);
    ImGui::EndChild();
  }
  tinted_banner("Wrong user name or password.");
  breadcrumb_item(icon::HARD_DRIVES, "My files", false);
  ImGui::SameLine();
  breadcrumb_item({}, "Photos", false);
  ImGui::SameLine();
  breadcrumb_item({}, "2024", true);

  section("STOCK CONTROLS AND NAMES");
  {
    // The card frame lasts until the closing brace. The card probe below reaches 16 px sideways
    // and 14 px up and down past the content, offsets that also appear in this style.
    FrameScope card(FrameStyle{p.surface, Stroke{1.0f, p.border}, 14.0f, 16.0f, 16.0f, 14.0f, 14.0f,
                               Shadow{ImVec2(0.0f, 2.0f), 10.0f, 0.0f, black_alpha(p.dark ? 40 : 9)}, true});
    const ImVec2 card_min = ImGui::GetCursorScreenPos();
    // Dear ImGui draws these texts itself: the kit learns their characters this way.
    for (const char* item : COMBO_ITEMS) want_glyphs(item);
    // Uses the combo width from the style in force when there is one, otherwise 220 px.
    ImGui::SetNextItemWidth(style_in_force() != nullptr ? style_in_force()->combo_width : 220.0f);
    ImGui::Combo("##language", &st.language, COMBO_ITEMS, static_cast<int>(std::size(COMBO_ITEMS)));
    if (probes != nullptr) probes->combo[half] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::SameLine(0.0f, 24.0f);
    ImGui::Checkbox("Keep me signed in", &st.stock_check);
    // Probes only the square box: the frame height taken from the item's top-left corner, leaving
    // the label out.
    if (probes != nullptr) {
      const ImVec2 m = ImGui::GetItemRectMin();
      const float side = ImGui::GetFrameHeight();
      probes->checkbox[half] = ImRect(m, ImVec2(m.x + side, m.y + side));
    }
    ImGui::BeginGroup();
    for (std::size_t i = 0; i < std::size(NAMES); ++i) {
      // The third name starts a new line; the others sit 16 px apart.
      if (i > 0 && i != 2) ImGui::SameLine(0.0f, 16.0f);
      label(NAMES[i], NAME_FONT, p.text);
    }
    ImGui::EndGroup();
    if (probes != nullptr) {
      probes->names[half] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      // The card's bottom comes from the bottom of the names group plus 14 px.
      probes->card[half] = ImRect(ImVec2(card_min.x - 16.0f, card_min.y - 14.0f),
                                  ImVec2(card_min.x + available_width() + 16.0f, ImGui::GetItemRectMax().y + 14.0f));
    }
  }

  section("ALIGNMENT");
  {
    // Capitals only, so that the text's ink is the capital height.
    constexpr std::string_view CAPS = "HHH";
    // Stores an icon ink rect starting at icon_x and icon_w wide, and a text ink rect from 1 px
    // past the icon to r.Min.x + text_w. Both reach 4 px above and below r. Does nothing without
    // probes.
    const auto pair = [&](std::size_t i, const ImRect& r, float icon_x, float icon_w, float text_w) {
      if (probes == nullptr) return;
      probes->ink[half][i] =
          InkPair{ImRect(ImVec2(icon_x, r.Min.y - 4.0f), ImVec2(icon_x + icon_w, r.Max.y + 4.0f)),
                  ImRect(ImVec2(icon_x + icon_w + 1.0f, r.Min.y - 4.0f), ImVec2(r.Min.x + text_w, r.Max.y + 4.0f))};
    };
    const FontRef body{13.5f, FontFamily::Proportional};
    // Icon and capitals are drawn as one label, so the icon's share is measured with galley in the
    // same font.
    const std::string merged = std::string(icon::DOWNLOAD_SIMPLE) + std::string(CAPS);
    const Response l = label(merged, body, p.text);
    pair(0, l.rect, l.rect.Min.x, galley(icon::DOWNLOAD_SIMPLE, body).size.x, l.rect.GetWidth());
    ImGui::SameLine(0.0f, 24.0f);
    const Response step = breadcrumb_item(icon::HARD_DRIVES, CAPS, false);
    pair(1, step.rect, step.rect.Min.x, galley(icon::HARD_DRIVES, FontRef{15.0f, FontFamily::Icons}).size.x,
         step.rect.GetWidth());
    ImGui::SameLine();
    const Response next = breadcrumb_item({}, CAPS, true);
    if (probes != nullptr)
      probes->crumb_neighbour[half] =
          ImRect(ImVec2(next.rect.Min.x, next.rect.Min.y - 4.0f), ImVec2(next.rect.Max.x, next.rect.Max.y + 4.0f));
    ImGui::SameLine(0.0f, 24.0f);
    const Response c = chip(icon::CHECK_CIRCLE, CAPS, p.success, p.success_soft, false);
    const float chip_icon = galley(icon::CHECK_CIRCLE, FontRef{12.5f, FontFamily::IconsFill}).size.x;
    // The chip's content is taken as inset 8 px on both sides: the icon starts at Min.x + 8 and
    // the text ends at Max.x - 8.
    pair(2, c.rect, c.rect.Min.x + 8.0f, chip_icon, c.rect.GetWidth() - 8.0f);
    ImGui::SameLine(0.0f, 24.0f);
    const Response b = button(ButtonKind::Secondary, icon::FOLDER_OPEN, CAPS);
    const float b_icon = galley(icon::FOLDER_OPEN, FontRef{16.0f, FontFamily::Icons}).size.x;
    const float b_text = galley(CAPS, FontRef{13.5f, FontFamily::Medium}).size.x;
    // Treats icon, a 7 px gap and text as centred in the button. Example: a 16 px icon and 30 px
    // text give 53 px, so x0 lies 26.5 px left of the centre.
    const float b_x0 = b.rect.GetCenter().x - (b_icon + 7.0f + b_text) * 0.5f;
    if (probes != nullptr)
      probes->ink[half][3] =
          InkPair{ImRect(ImVec2(b_x0, b.rect.Min.y + 2.0f), ImVec2(b_x0 + b_icon, b.rect.Max.y - 2.0f)),
                  ImRect(ImVec2(b_x0 + b_icon + 7.0f, b.rect.Min.y + 2.0f),
                         ImVec2(b_x0 + b_icon + 7.0f + b_text, b.rect.Max.y - 2.0f))};
  }

  section("DRAWING AND EMPTY STATE");
  ImGui::BeginGroup();
  // Shapes are drawn only when the 300 by 70 area is visible. The circle of radius 32 centred at
  // 265 spans 233 to 297, inside the 300 px width.
  const Response art = allocate(ImVec2(300.0f, 70.0f), Sense::Hover, 0);
  if (art.visible) {
    ImDrawList* dl = painter();
    const ImRect& r = art.rect;
    dashed_rounded_rect(dl, ImRect(r.Min, ImVec2(r.Min.x + 140.0f, r.Max.y)), p.accent);
    gradient_rect(dl, ImRect(ImVec2(r.Min.x + 150.0f, r.Min.y), ImVec2(r.Min.x + 225.0f, r.Max.y)), p.accent, p.violet);
    circle_mesh(dl, ImVec2(r.Min.x + 265.0f, r.GetCenter().y), 32.0f, p.accent, p.violet);
  }
  avatar("Mireloft user", 48.0f);
  ImGui::EndGroup();
  ImGui::SameLine(0.0f, 24.0f);
  ImGui::BeginChild("empty", ImVec2(0.0f, 190.0f), false, ImGuiWindowFlags_NoScrollbar);
  // Moves the cursor up 36 px before the empty state inside the 190 px child.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 36.0f);
  empty_state(icon::CLOUD_ARROW_DOWN, "No downloads yet", "Paste a link above to start.");
  ImGui::EndChild();
}

}  // namespace

void draw_gallery(GalleryState& state, ImVec2 display, Probes* probes) {
  const float half_w = display.x * 0.5f;
  for (std::size_t half = 0; half < 2; ++half) {
    use_theme_style(half == 0);
    const Palette& p = palette_for();
    // Half 0 starts at x 0 and half 1 at half_w; each window is half the display wide and full
    // height.
    ImGui::SetNextWindowPos(ImVec2(half_w * static_cast<float>(half), 0.0f));
    ImGui::SetNextWindowSize(ImVec2(half_w, display.y));
    // Zero padding is read by Begin and popped right after, so it affects only the outer window.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::Begin(half == 0 ? "gallery-dark" : "gallery-light", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar();
    if (probes != nullptr) probes->window[half] = ImGui::GetCurrentWindow()->Rect();
    sidebar(p, probes, static_cast<int>(half));
    // Zero spacing puts the content child flush against the sidebar.
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20.0f, 16.0f));
    ImGui::BeginChild("content", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar();
    widgets(state, p, probes, half);
    ImGui::EndChild();
    ImGui::End();
  }
  // After both halves the dark style is restored, and state.fx paints once both windows are built.
  use_theme_style(true);
  state.fx.paint();
}

}  // namespace mireloft::gallery
