#include "theme/visuals.h"

namespace mireloft {
namespace {

ImVec4 vec(Color c) { return ImGui::ColorConvertU32ToFloat4(to_imgui(c)); }

WidgetVisuals widget(Color fill, Color weak, Stroke stroke, Color fg) {
  return WidgetVisuals{fill, weak, stroke, Stroke{1.0f, fg}, 8.0f, 0.0f};
}

}  // namespace

Visuals visuals_from_palette(const Palette& p) {
  Visuals v;
  v.dark = p.dark;
  v.panel_fill = p.bg;
  v.window_fill = p.surface;
  v.window_stroke = Stroke{1.0f, p.border};
  v.window_corner_radius = 14.0f;
  v.window_shadow = Shadow{ImVec2(0.0f, 12.0f), 36.0f, 0.0f, black_alpha(p.dark ? 120 : 40)};
  v.popup_shadow = Shadow{ImVec2(0.0f, 6.0f), 18.0f, 0.0f, black_alpha(p.dark ? 110 : 28)};
  v.menu_corner_radius = 10.0f;
  v.faint_bg_color = p.raised;
  v.extreme_bg_color = p.surface;
  v.text_edit_bg_color = p.surface;
  v.code_bg_color = p.raised;
  v.hyperlink_color = p.accent_text;
  v.warn_fg_color = p.warning;
  v.error_fg_color = p.danger;
  v.weak_text_color = p.text_muted;
  v.selection_fill = with_alpha_byte(p.accent, p.dark ? 114 : 56);
  v.selection_stroke = Stroke{1.5f, p.accent};
  // Dims the window in both themes.
  v.modal_backdrop = black_alpha(100);
  v.striped = false;
  v.slider_trailing_fill = true;
  v.round_slider_handle = true;
  const Color hovered_fill = lerp_color(p.raised, p.border, 0.5f);
  v.noninteractive = widget(p.surface, p.surface, Stroke{1.0f, p.border}, p.text);
  v.inactive = widget(p.raised, p.raised, Stroke{1.0f, p.border}, p.text);
  v.hovered = widget(hovered_fill, hovered_fill, Stroke{1.0f, p.border_strong}, p.text);
  v.active = widget(p.border, p.border, Stroke{1.0f, p.accent}, p.text);
  v.open = widget(p.surface, p.raised, Stroke{1.0f, p.border}, p.text);
  return v;
}

ThemeStyle theme_style_from(const Visuals& v) {
  ThemeStyle t;
  t.visuals = v;
  ImGuiStyle& s = t.imgui;
  s = ImGuiStyle();
  if (v.dark)
    ImGui::StyleColorsDark(&s);
  else
    ImGui::StyleColorsLight(&s);
  ImVec4* c = s.Colors;
  const ImVec4 clear(0.0f, 0.0f, 0.0f, 0.0f);
  c[ImGuiCol_Text] = vec(v.inactive.fg_stroke.color);
  c[ImGuiCol_TextDisabled] = vec(v.weak_text_color);
  c[ImGuiCol_WindowBg] = vec(v.panel_fill);
  c[ImGuiCol_ChildBg] = clear;
  c[ImGuiCol_PopupBg] = vec(v.window_fill);
  // Dear ImGui strokes windows, popups and frames with one colour: the window stroke,
  // which is also the idle widget's stroke.
  c[ImGuiCol_Border] = vec(v.window_stroke.color);
  c[ImGuiCol_BorderShadow] = clear;
  // The frames of Dear ImGui's own controls (combo box, checkbox, radio, slider, drag)
  // follow the widget states: the raised fill when idle, so that a control stands out on
  // a card's surface. The kit's text fields paint their own frame.
  c[ImGuiCol_FrameBg] = vec(v.inactive.weak_bg_fill);
  c[ImGuiCol_FrameBgHovered] = vec(v.hovered.weak_bg_fill);
  c[ImGuiCol_FrameBgActive] = vec(v.active.weak_bg_fill);
  c[ImGuiCol_TitleBg] = vec(v.window_fill);
  c[ImGuiCol_TitleBgActive] = vec(v.window_fill);
  c[ImGuiCol_TitleBgCollapsed] = vec(v.window_fill);
  c[ImGuiCol_MenuBarBg] = vec(v.faint_bg_color);
  c[ImGuiCol_ScrollbarBg] = clear;
  c[ImGuiCol_ScrollbarGrab] = vec(v.active.bg_fill);
  c[ImGuiCol_ScrollbarGrabHovered] = vec(v.hovered.bg_stroke.color);
  c[ImGuiCol_ScrollbarGrabActive] = vec(v.hovered.bg_stroke.color);
  c[ImGuiCol_CheckMark] = vec(v.inactive.fg_stroke.color);
  c[ImGuiCol_SliderGrab] = vec(v.selection_stroke.color);
  c[ImGuiCol_SliderGrabActive] = vec(v.selection_stroke.color);
  c[ImGuiCol_Button] = vec(v.inactive.bg_fill);
  c[ImGuiCol_ButtonHovered] = vec(v.hovered.bg_fill);
  c[ImGuiCol_ButtonActive] = vec(v.active.bg_fill);
  // Selectable rows (the entries of a combo box's list, menu items): the selection fill
  // for the chosen entry, the widget states for the pointer.
  c[ImGuiCol_Header] = vec(v.selection_fill);
  c[ImGuiCol_HeaderHovered] = vec(v.hovered.bg_fill);
  c[ImGuiCol_HeaderActive] = vec(v.active.bg_fill);
  c[ImGuiCol_Separator] = vec(v.noninteractive.bg_stroke.color);
  c[ImGuiCol_SeparatorHovered] = vec(v.hovered.bg_stroke.color);
  c[ImGuiCol_SeparatorActive] = vec(v.active.bg_stroke.color);
  c[ImGuiCol_ResizeGrip] = clear;
  c[ImGuiCol_ResizeGripHovered] = vec(v.hovered.bg_stroke.color);
  c[ImGuiCol_ResizeGripActive] = vec(v.active.bg_stroke.color);
  c[ImGuiCol_Tab] = vec(v.inactive.bg_fill);
  c[ImGuiCol_TabHovered] = vec(v.hovered.bg_fill);
  c[ImGuiCol_TabActive] = vec(v.active.bg_fill);
  c[ImGuiCol_TabUnfocused] = vec(v.inactive.bg_fill);
  c[ImGuiCol_TabUnfocusedActive] = vec(v.active.bg_fill);
  c[ImGuiCol_TableHeaderBg] = vec(v.faint_bg_color);
  c[ImGuiCol_TableBorderStrong] = vec(v.noninteractive.bg_stroke.color);
  c[ImGuiCol_TableBorderLight] = vec(v.noninteractive.bg_stroke.color);
  c[ImGuiCol_TableRowBg] = clear;
  c[ImGuiCol_TableRowBgAlt] = v.striped ? vec(v.faint_bg_color) : clear;
  c[ImGuiCol_TextSelectedBg] = vec(v.selection_fill);
  c[ImGuiCol_DragDropTarget] = vec(v.selection_stroke.color);
  c[ImGuiCol_NavHighlight] = vec(v.selection_stroke.color);
  // Dear ImGui draws a modal's backdrop when it renders the frame, with the colour of the
  // style in force then: pushing a colour around BeginPopupModal does not reach it.
  c[ImGuiCol_ModalWindowDimBg] = vec(v.modal_backdrop);

  // Windows are the screen's panels (no corners, no stroke); dialogs and menus are
  // popups. Dialogs push window_corner_radius for themselves.
  s.WindowRounding = 0.0f;
  s.ChildRounding = v.window_corner_radius;
  s.PopupRounding = v.menu_corner_radius;
  s.FrameRounding = v.inactive.corner_radius;
  s.GrabRounding = v.round_slider_handle ? 6.0f : 2.0f;
  s.TabRounding = v.inactive.corner_radius;
  s.WindowBorderSize = 0.0f;
  s.ChildBorderSize = v.window_stroke.width;
  s.PopupBorderSize = v.window_stroke.width;
  s.FrameBorderSize = v.inactive.bg_stroke.width;
  return t;
}

void apply_text_styles(ThemeStyle& t) {
  t.text_styles[static_cast<std::size_t>(TextStyle::Body)] = FontRef{13.5f, FontFamily::Proportional};
  t.text_styles[static_cast<std::size_t>(TextStyle::Button)] = FontRef{13.5f, FontFamily::Medium};
  t.text_styles[static_cast<std::size_t>(TextStyle::Heading)] = FontRef{22.0f, FontFamily::SemiBold};
  t.text_styles[static_cast<std::size_t>(TextStyle::Small)] = FontRef{12.0f, FontFamily::Proportional};
  t.text_styles[static_cast<std::size_t>(TextStyle::Monospace)] = FontRef{13.0f, FontFamily::Monospace};
  t.combo_width = 220.0f;
  ImGuiStyle& s = t.imgui;
  s.ItemSpacing = ImVec2(8.0f, 8.0f);
  // Buttons pad their label by 12 across; Dear ImGui's frames grow from the padding, so
  // the vertical padding makes a body-size frame 30 high (the interact height).
  s.FramePadding = ImVec2(12.0f, (30.0f - 13.5f) / 2.0f);
  s.ScrollbarSize = 10.0f;
  s.ScrollbarRounding = 5.0f;
  s.GrabMinSize = 12.0f;
}

}  // namespace mireloft
