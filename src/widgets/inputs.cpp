#include "widgets/inputs.h"

#include <imgui_stdlib.h>

#include <algorithm>
#include <optional>

#include "theme/anim.h"
#include "theme/icons.h"
#include "util/text.h"

namespace mireloft {
namespace {

constexpr FontRef EDIT_FONT{13.5f, FontFamily::Proportional};
// A focused edit's caret blinks; frames keep coming while it does.
constexpr double CARET_FRAME_SECONDS = 0.2;

// Keeps the layout cursor where it was, so an inner widget placed inside an already
// allocated rectangle does not move the items after it.
class KeepLayout {
 public:
  KeepLayout()
      : w_(ImGui::GetCurrentWindow()),
        cursor_(w_->DC.CursorPos),
        prev_line_(w_->DC.CursorPosPrevLine),
        max_(w_->DC.CursorMaxPos),
        curr_size_(w_->DC.CurrLineSize),
        prev_size_(w_->DC.PrevLineSize),
        curr_base_(w_->DC.CurrLineTextBaseOffset),
        prev_base_(w_->DC.PrevLineTextBaseOffset) {}
  ~KeepLayout() {
    w_->DC.CursorPos = cursor_;
    w_->DC.CursorPosPrevLine = prev_line_;
    w_->DC.CursorMaxPos = max_;
    w_->DC.CurrLineSize = curr_size_;
    w_->DC.PrevLineSize = prev_size_;
    w_->DC.CurrLineTextBaseOffset = curr_base_;
    w_->DC.PrevLineTextBaseOffset = prev_base_;
  }
  KeepLayout(const KeepLayout&) = delete;
  KeepLayout& operator=(const KeepLayout&) = delete;

 private:
  ImGuiWindow* w_;
  ImVec2 cursor_, prev_line_, max_, curr_size_, prev_size_;
  float curr_base_, prev_base_;
};

// Dear ImGui's edit with an empty frame of its own, in the kit's font and colours.
class EditLook {
 public:
  EditLook(const Palette& p, float pad_y) : font_(EDIT_FONT) {
    const ImVec4 clear(0.0f, 0.0f, 0.0f, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, pad_y));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, clear);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, clear);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, clear);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(p.text));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, to_imgui(p.text_faint));
  }
  ~EditLook() {
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar(3);
  }
  EditLook(const EditLook&) = delete;
  EditLook& operator=(const EditLook&) = delete;

 private:
  ScopedFont font_;
};

Response edit_response(bool changed) {
  Response r;
  r.id = ImGui::GetItemID();
  r.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  r.visible = ImGui::IsItemVisible();
  r.enabled = ui_enabled();
  r.hovered = ImGui::IsItemHovered();
  r.changed = changed;
  r.has_focus = ImGui::IsItemActive();
  r.gained_focus = ImGui::IsItemActivated();
  r.lost_focus = ImGui::IsItemDeactivated();
  return r;
}

std::string edit_label(std::string_view id) { return "##" + std::string(id); }

// Dear ImGui's edit keeps its own copy of the text while it has the focus and writes
// that copy back at the next keystroke. When the caller changed the text meanwhile
// (a box cleared by an answer), the edit lets the focus and its copy go: it shows the
// caller's text, and the next click edits that.
class EditTextSync {
 public:
  EditTextSync(const std::string& label, const std::string& text)
      : key_(ImHashStr("edit-text", 0, ImGui::GetID(label.c_str()))), text_(text) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID id = ImGui::GetID(label.c_str());
    if (ImGui::GetActiveID() == id && static_cast<ImU32>(storage->GetInt(key_, 0)) != ImHashStr(text.c_str())) {
      ImGui::ClearActiveID();
    }
  }
  ~EditTextSync() { ImGui::GetStateStorage()->SetInt(key_, static_cast<int>(ImHashStr(text_.c_str()))); }
  EditTextSync(const EditTextSync&) = delete;
  EditTextSync& operator=(const EditTextSync&) = delete;

 private:
  ImGuiID key_;
  const std::string& text_;
};

// Runs one of Dear ImGui's edits of `text` and keeps the text whole. An edit with the
// focus writes its own copy back every frame (already in the frame it takes the focus).
// The copy comes back byte for byte from UTF-8 without NUL bytes; any other text (bytes
// that are not UTF-8, a NUL byte) would come back changed although the user changed
// nothing, so such a write-back is undone unless the user edited the text in this frame
// or pressed Escape, which restores the text the edit opened with. Whatever the edit
// writes, the text never holds a NUL byte: it ends where one would begin.
template <typename Edit>
bool edit_whole_text(std::string& text, Edit&& edit) {
  std::optional<std::string> before;
  if (text.find('\0') != std::string::npos || !is_valid_utf8(text)) before = text;
  bool edited = false;
  const ImGuiInputTextCallback on_edit = [](ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit) *static_cast<bool*>(data->UserData) = true;
    return 0;
  };
  bool changed = edit(ImGuiInputTextFlags_CallbackEdit, on_edit, &edited);
  if (!changed) return false;  // nothing was written back
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  if (before && !edited && text != *before && !ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    text = std::move(*before);
    changed = false;
  }
  return changed;
}

}  // namespace

Response text_field(std::string_view id, std::string& text, std::string_view glyph, std::string_view hint, float width,
                    bool* password_shown, float height) {
  const Palette& p = palette_for();
  const Response outer = allocate(ImVec2(width, height), Sense::Hover, 0);
  if (ImGui::GetCurrentWindow()->SkipItems) return outer;
  const ImRect R = outer.rect;
  const float cy = R.GetCenter().y;
  PaintSlot slot;
  ImDrawList* dl = painter();
  ImRect inner(ImVec2(R.Min.x + 12.0f, R.Min.y), ImVec2(R.Max.x - 12.0f, R.Max.y));
  if (!glyph.empty()) {
    paint_text_centered(dl, ImVec2(inner.Min.x + 8.0f, cy), glyph, FontRef{16.0f, FontFamily::Icons}, p.text_faint);
    inner.Min.x += 24.0f;
  }
  ImRect toggle;
  if (password_shown != nullptr) {
    const ImVec2 c(inner.Max.x - 10.0f, cy);
    toggle = ImRect(ImVec2(c.x - 13.0f, c.y - 13.0f), ImVec2(c.x + 13.0f, c.y + 13.0f));
    inner.Max.x -= 28.0f;
  }

  Response edit;
  {
    KeepLayout keep;
    EditLook look(p, (height - EDIT_FONT.size) * 0.5f);
    ImGui::SetCursorScreenPos(inner.Min);
    ImGui::SetNextItemWidth(std::max(inner.GetWidth(), 1.0f));
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_None;
    if (password_shown != nullptr && !*password_shown) flags |= ImGuiInputTextFlags_Password;
    const std::string label = edit_label(id);
    const std::string hint_text(hint);
    bool changed = false;
    {
      EditTextSync sync(label, text);
      changed = edit_whole_text(text, [&](ImGuiInputTextFlags more, ImGuiInputTextCallback cb, void* data) {
        return ImGui::InputTextWithHint(label.c_str(), hint_text.c_str(), &text, flags | more, cb, data);
      });
    }
    want_glyphs(text.empty() ? hint_text : text);
    edit = edit_response(changed);
  }

  if (password_shown != nullptr) {
    const Response t = interact(toggle, id_with(edit.id, "eye"), Sense::Click);
    if (t.clicked) *password_shown = !*password_shown;
    hand_cursor_if(t.hovered);
    paint_text_centered(dl, toggle.GetCenter(), *password_shown ? icon::EYE_SLASH : icon::EYE,
                        FontRef{16.0f, FontFamily::Icons}, t.hovered ? p.text : p.text_faint);
  }

  const float f = animate_bool(id_with(edit.id, "f"), edit.has_focus, 0.12f);
  if (edit.has_focus) request_redraw_within(CARET_FRAME_SECONDS);
  const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                       ImGui::IsMouseHoveringRect(R.Min, R.Max, true);
  slot.background();
  if (f > 0.01f) {
    const ImRect ring(ImVec2(R.Min.x - 3.0f, R.Min.y - 3.0f), ImVec2(R.Max.x + 3.0f, R.Max.y + 3.0f));
    stroke_rect_inside(dl, ring, 12.0f, 3.0f, color_with_alpha(p.accent, 0.18f * f));
  }
  fill_rect(dl, R, 9.0f, p.surface);
  stroke_rect_inside(dl, R, 9.0f, 1.0f, lerp_color(hovered ? p.border_strong : p.border, p.accent, f));
  slot.foreground();
  return edit;
}

Response text_area(std::string_view id, std::string& text, std::string_view hint, int rows) {
  const Palette& p = palette_for();
  if (ImGui::GetCurrentWindow()->SkipItems) return Response{};
  PaintSlot slot;
  Response edit;
  {
    FrameScope frame(FrameStyle{TRANSPARENT, Stroke{}, 0.0f, 12.0f, 12.0f, 10.0f, 10.0f, Shadow{}, true});
    EditLook look(p, 0.0f);
    const float line = ImGui::GetFontSize();
    const ImVec2 size(std::max(available_width(), 1.0f), line * static_cast<float>(std::max(rows, 1)));
    const std::string label = edit_label(id);
    bool changed = false;
    {
      EditTextSync sync(label, text);
      changed = edit_whole_text(text, [&](ImGuiInputTextFlags more, ImGuiInputTextCallback cb, void* data) {
        return ImGui::InputTextMultiline(label.c_str(), &text, size, ImGuiInputTextFlags_AllowTabInput | more, cb,
                                         data);
      });
    }
    want_glyphs(text);
    edit = edit_response(changed);
    if (text.empty() && !hint.empty()) paint_text(painter(), edit.rect.Min, hint, EDIT_FONT, p.text_faint);
  }
  const ImRect outer(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  const float f = animate_bool(id_with(edit.id, "f"), edit.has_focus, 0.12f);
  if (edit.has_focus) request_redraw_within(CARET_FRAME_SECONDS);
  slot.background();
  ImDrawList* dl = painter();
  fill_rect(dl, outer, 10.0f, p.raised);
  stroke_rect_inside(dl, outer, 10.0f, 1.0f, lerp_color(p.border, p.accent, f));
  slot.foreground();
  return edit;
}

bool enter_pressed() {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), true) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), true);
}

}  // namespace mireloft
