#pragma once

// Window input as a queue of events, handed to Dear ImGui a frame at a time so that
// nothing between two frames is lost: a button pressed and released before the
// next frame reaches the interface as a press in one frame and a release in the
// next, and so does a key typed quickly; a typed character reaches it in a frame
// after the key pressed before it. Independent of the window system, so the
// headless tests feed it directly.

#include <imgui.h>

#include <cstdint>
#include <deque>

namespace mireloft::app {

struct InputEvent {
  enum class Kind : std::uint8_t { MouseMove, MouseButton, Key, Char, Scroll, Modifiers };
  Kind kind = Kind::MouseMove;
  ImVec2 pos{0.0f, 0.0f};  // MouseMove; MouseButton (where the pointer was)
  int code = 0;            // button index, key index (into io.KeysDown) or character
  bool down = false;       // MouseButton, Key
  float dx = 0.0f;         // Scroll
  float dy = 0.0f;
  bool ctrl = false, shift = false, alt = false, super = false;  // Modifiers
};

class InputQueue {
 public:
  void push(const InputEvent& e) { events_.push_back(e); }
  void mouse_move(ImVec2 pos);
  void mouse_button(int button, bool down, ImVec2 pos);
  void key(int key, bool down);
  void character(unsigned int c);
  void scroll(float dx, float dy);
  void modifiers(bool ctrl, bool shift, bool alt, bool super);
  // Forgets the pointer (it left the window).
  void mouse_left();
  // Releases every key and button that `io` holds down, and the modifiers (input
  // that would have released them was not seen).
  void release_held(const ImGuiIO& io);
  // Drops the events not fed yet.
  void clear() { events_.clear(); }

  // Applies waiting events to `io` in order, stopping before an event that would
  // undo a change made in this frame (a release of a button or key pressed in this
  // frame, or a press of one released in it), before a character that follows a key
  // press or a click of this frame, and before a click or a change of the modifiers
  // that follows a character of this frame. True when events are left for the next frame (ask for it at once).
  bool feed(ImGuiIO& io);
  bool empty() const { return events_.empty(); }

 private:
  std::deque<InputEvent> events_;
};

// Keys repeat only when the keyboard repeats them (each repeat reaches the queue as a
// new press): Dear ImGui's own timed repeat would take a key still held after a slow
// frame (fonts rebuilt for new characters, a chooser) for a held key, and act twice.
void use_keyboard_repeats(ImGuiIO& io);

}  // namespace mireloft::app
