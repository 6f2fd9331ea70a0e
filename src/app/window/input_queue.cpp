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
        button_changed[e.code] = io.MouseDown[e.code] != e.down;
        any_button_changed = any_button_changed || button_changed[e.code];
        io.MouseDown[e.code] = e.down;
        io.MousePos = e.pos;
        break;
      case InputEvent::Kind::Key:
        if (e.code < 0 || e.code >= kKeys) break;
        if (key_changed[e.code]) return true;
        key_changed[e.code] = io.KeysDown[e.code] != e.down;
        io.KeysDown[e.code] = e.down;
        break;
      case InputEvent::Kind::Char:
        if (e.code > 0) io.AddInputCharacter(static_cast<unsigned int>(e.code));
        break;
      case InputEvent::Kind::Scroll:
        io.MouseWheelH += e.dx;
        io.MouseWheel += e.dy;
        break;
      case InputEvent::Kind::Modifiers:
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
