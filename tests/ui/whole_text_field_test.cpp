// Text fields keep every character: what is typed or pasted lands whole, whatever its
// plane, and a text the user did not touch leaves the field byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "ui/ui_harness.h"
#include "widgets/inputs.h"

namespace mireloft {
namespace {

using testing::UiHarness;

constexpr int KEY_HOME = 268;
constexpr int KEY_END = 269;
constexpr int KEY_ESCAPE = 256;
constexpr int KEY_V = 86;

// The harness with the keys the edits below use and a clipboard of its own.
class FieldHarness : public UiHarness {
 public:
  FieldHarness() {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Home] = KEY_HOME;
    io.KeyMap[ImGuiKey_End] = KEY_END;
    io.KeyMap[ImGuiKey_Escape] = KEY_ESCAPE;
    io.KeyMap[ImGuiKey_V] = KEY_V;
    io.ClipboardUserData = &clipboard_;
    io.GetClipboardTextFn = [](void* data) { return static_cast<std::string*>(data)->c_str(); };
    io.SetClipboardTextFn = [](void* data, const char* text) { *static_cast<std::string*>(data) = text; };
  }

  template <typename F>
  void press(int key, F&& body, bool ctrl = false) {
    ImGui::GetIO().KeyCtrl = ctrl;
    this->key(key, true);
    frame(body);
    this->key(key, false);
    ImGui::GetIO().KeyCtrl = false;
    frame(body);
  }
  template <typename F>
  void type(std::u32string_view chars, F&& body) {
    for (const char32_t c : chars) {
      ImGui::GetIO().AddInputCharacter(static_cast<unsigned int>(c));
      frame(body);
    }
  }
  template <typename F>
  void paste(std::string text, F&& body) {
    clipboard_ = std::move(text);
    press(KEY_V, body, true);
  }

 private:
  std::string clipboard_;
};

// Draws one field (single-line or the multi-line area) and reports where it is.
struct Field {
  explicit Field(bool is_area, std::string initial = {}) : area(is_area), text(std::move(initial)) {}
  bool area = false;
  std::string text;
  ImRect rect;
  void operator()() {
    rect = area ? text_area("area", text, "Links", 3).rect : text_field("field", text, {}, "Name", 400.0f).rect;
  }
  ImVec2 inside() const { return ImVec2(rect.Min.x + 4.0f, rect.Min.y + 6.0f); }
};

TEST(WholeTextField, TypedAndPastedCharactersOfEveryPlaneLandWhole) {
  for (const bool area : {false, true}) {
    SCOPED_TRACE(area ? "text area" : "text field");
    FieldHarness ui;
    Field f(area);
    ui.frame(std::ref(f));
    ui.click(f.inside(), std::ref(f));
    ui.type(U"a\U0001F600", std::ref(f));
    ui.paste("𝐌𝐚𝐭𝐡 𠀀 👍🏽", std::ref(f));
    ui.type(U"\u00E9z", std::ref(f));
    EXPECT_EQ(f.text, "a😀𝐌𝐚𝐭𝐡 𠀀 👍🏽éz");
    // Taken back one by one, the characters leave the text whole: no stray bytes.
    ui.frame(std::ref(f));
    EXPECT_EQ(f.text.find('\0'), std::string::npos);
  }
}

TEST(WholeTextField, TextTheUserDidNotTouchLeavesByteForByte) {
  // Names as a service may hold them: characters above U+FFFF, and bytes that are
  // not UTF-8 at all, which the edit cannot show as they are.
  const std::string texts[] = {
      "beach 😀 day.jpg",
      "𝐌𝐚𝐭𝐡 notes.pdf",
      "𠀀𠀁 Ext-B.txt",
      std::string("latin-1 caf\xE9.txt"),
      std::string("cut \xF0\x9F\x98 end"),
      std::string("nul\0inside", 10),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    FieldHarness ui;
    Field f(false, text);
    ui.frame(std::ref(f));
    // Escape meant for something else (a dialog) leaves a field without focus alone.
    ui.press(KEY_ESCAPE, std::ref(f));
    EXPECT_EQ(f.text, text);
    ui.click(f.inside(), std::ref(f));
    for (int i = 0; i < 3; ++i) ui.frame(std::ref(f));
    EXPECT_EQ(f.text, text);
    ui.press(ImGui::GetIO().KeyMap[ImGuiKey_Enter], std::ref(f));
    EXPECT_EQ(f.text, text);
  }
}

TEST(WholeTextField, AnEditKeepsTheRestOfTheTextAndNeverANulByte) {
  FieldHarness ui;
  Field f(false, "beach 😀 day.jpg");
  ui.frame(std::ref(f));
  ui.click(f.inside(), std::ref(f));
  ui.press(KEY_HOME, std::ref(f));
  ui.type(U"new ", std::ref(f));
  EXPECT_EQ(f.text, "new beach 😀 day.jpg");

  // A text holding a NUL byte shows up to it; an edit leaves no NUL byte behind.
  FieldHarness ui2;
  Field g(false, std::string("ab\0cd", 5));
  ui2.frame(std::ref(g));
  ui2.click(g.inside(), std::ref(g));
  ui2.press(KEY_END, std::ref(g));
  ui2.type(U"x", std::ref(g));
  EXPECT_EQ(g.text.find('\0'), std::string::npos);
  EXPECT_EQ(g.text, "abx");

  // Escape after an edit restores the text the field opened with.
  FieldHarness ui3;
  Field h(false, "𝐌 name");
  ui3.frame(std::ref(h));
  ui3.click(h.inside(), std::ref(h));
  ui3.type(U"zz", std::ref(h));
  EXPECT_NE(h.text, "𝐌 name");
  ui3.press(KEY_ESCAPE, std::ref(h));
  EXPECT_EQ(h.text, "𝐌 name");
}

}  // namespace
}  // namespace mireloft
