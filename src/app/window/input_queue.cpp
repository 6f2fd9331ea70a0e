// The window's input queue and how much of it Dear ImGui gets in each frame.

#include "app/window/input_queue.h"

#include <cfloat>

namespace mireloft::app {

void InputQueue::mouse_move(ImVec2 pos) {
  InputEvent e;
  e.kind = InputEvent::Kind::MouseMove;
  e.pos = pos;
  push(e);
}

void InputQueue::mouse_left() { mouse_move(ImVec2(-FLT_MAX, -FLT_MAX)); }

void InputQueue::mouse_button(int button, bool down, ImVec2 pos) {
  InputEvent e;
  e.kind = InputEvent::Kind::MouseButton;
  e.code = button;
  e.down = down;
  e.pos = pos;
  push(e);
}

void InputQueue::key(int key, bool down) {
  InputEvent e;
  e.kind = InputEvent::Kind::Key;
  e.code = key;
  e.down = down;
  push(e);
}

void InputQueue::character(unsigned int c) {
  InputEvent e;
  e.kind = InputEvent::Kind::Char;
  e.code = static_cast<int>(c);
  push(e);
}

void InputQueue::scroll(float dx, float dy) {
  InputEvent e;
  e.kind = InputEvent::Kind::Scroll;
  e.dx = dx;
  e.dy = dy;
  push(e);
}

void InputQueue::release_held(const ImGuiIO& io) {
  for (int k = 0; k < IM_ARRAYSIZE(io.KeysDown); ++k)
    if (io.KeysDown[k]) key(k, false);
  for (int b = 0; b < IM_ARRAYSIZE(io.MouseDown); ++b)
    if (io.MouseDown[b]) mouse_button(b, false, io.MousePos);
  modifiers(false, false, false, false);
}

void use_keyboard_repeats(ImGuiIO& io) { io.KeyRepeatDelay = FLT_MAX; }

void InputQueue::modifiers(bool ctrl, bool shift, bool alt, bool super) {
  InputEvent e;
  e.kind = InputEvent::Kind::Modifiers;
  e.ctrl = ctrl;
  e.shift = shift;
  e.alt = alt;
  e.super = super;
  push(e);
}

bool InputQueue::feed(ImGuiIO& io) {
  constexpr int kButtons = IM_ARRAYSIZE(io.MouseDown);
  constexpr int kKeys = IM_ARRAYSIZE(io.KeysDown);
  bool button_changed[kButtons] = {};
  bool key_changed[kKeys] = {};
  bool any_button_changed = false;
  bool pressed = false;  // a key went down, or a button went down or up, in this frame
  bool typed = false;    // a character was fed in this frame
  while (!events_.empty()) {
    const InputEvent& e = events_.front();
    switch (e.kind) {
      case InputEvent::Kind::MouseMove:
        // A press or release is seen where it happened: moves after it wait a frame.
        if (any_button_changed) return true;
        io.MousePos = e.pos;
        break;
      case InputEvent::Kind::MouseButton:
        if (e.code < 0 || e.code >= kButtons) break;
        if (button_changed[e.code]) return true;
        // A click after typed characters waits: the text belongs to the field that had
        // the focus when it was typed.
        if (typed && io.MouseDown[e.code] != e.down) return true;
        button_changed[e.code] = io.MouseDown[e.code] != e.down;
        any_button_changed = any_button_changed || button_changed[e.code];
        pressed = pressed || button_changed[e.code];
        io.MouseDown[e.code] = e.down;
        io.MousePos = e.pos;
        break;
      case InputEvent::Kind::Key:
        if (e.code < 0 || e.code >= kKeys) break;
        if (key_changed[e.code]) return true;
        key_changed[e.code] = io.KeysDown[e.code] != e.down;
        pressed = pressed || (key_changed[e.code] && e.down);
        io.KeysDown[e.code] = e.down;
        break;
      case InputEvent::Kind::Char:
        if (e.code > 0) {
          // A character waits for the frame after a key press or a click before it: the
          // key may move the focus (Tab) or act on the text (Backspace, Ctrl+V), a text
          // field reads the characters of a frame before its keys, and a field that takes
          // the focus in a frame reads text only from the next one.
          if (pressed) return true;
          io.AddInputCharacter(static_cast<unsigned int>(e.code));
          typed = true;
        }
        break;
      case InputEvent::Kind::Scroll:
        io.MouseWheelH += e.dx;
        io.MouseWheel += e.dy;
        break;
      case InputEvent::Kind::Modifiers:
        // Keys, clicks and typed characters are read with the frame's final modifiers:
        // Ctrl let go right after V (before V itself, as quick fingers and programs
        // do) would turn a paste into a plain V, and Ctrl pressed after typed
        // characters would have them ignored. A change after them waits a frame.
        if ((typed || pressed) &&
            (e.ctrl != io.KeyCtrl || e.shift != io.KeyShift || e.alt != io.KeyAlt || e.super != io.KeySuper))
          return true;
        io.KeyCtrl = e.ctrl;
        io.KeyShift = e.shift;
        io.KeyAlt = e.alt;
        io.KeySuper = e.super;
        break;
    }
    events_.pop_front();
  }
  return false;
}

}  // namespace mireloft::app
