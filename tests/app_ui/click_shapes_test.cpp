// Every kind of clickable control acts once on a click, however its press and release
// reach the frames through the window's input queue: together (a quick tap), a frame
// or several apart, or half a second apart (a mouse held a moment, with frames drawn
// all along or only right after the press); and a press that leaves the control before
// its release does nothing.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <imgui_internal.h>

#include "app/pages/transfers/transfer_list_ui.h"
#include "app/window/input_queue.h"
#include "i18n/strings.h"
#include "theme/icons.h"
#include "ui/ui_harness.h"
#include "widgets/buttons.h"
#include "widgets/controls.h"
#include "widgets/inputs.h"
#include "widgets/surfaces.h"
#include "widgets/view_parts.h"

namespace mireloft::app {
namespace {

using testing::UiHarness;

constexpr std::uint64_t kStepperStart = 5;

// One of each kind of control, drawn every frame; what each did so far, and where
// each was drawn in the last frame.
struct ControlBoard {
  int buttons = 0;
  int icon_buttons = 0;
  int links = 0;
  std::uint64_t count = kStepperStart;
  std::string theme = "system";
  int theme_changes = 0;
  TransferFilter filter = TransferFilter::All;
  int filter_changes = 0;
  bool on = false;
  int switch_flips = 0;
  bool checked = false;
  int checkbox_flips = 0;
  std::string password = "hunter2";
  bool password_shown = false;
  int eye_flips = 0;
  int nav_clicks = 0;
  int crumb_clicks = 0;
  int list_opened = 0;
  int language = 0;
  int language_changes = 0;
  std::vector<TransferRowAction> row_actions;
  bool dialog = false;
  int dialog_confirms = 0;

  ImVec2 button_at, icon_button_at, link_at, minus_at, plus_at, dark_at, failed_tab_at, switch_at, checkbox_at,
      field_at, eye_at, nav_at, crumb_at, list_at, entry_at, row_pause_at, dialog_button_at;
};

ImVec2 centre_of_last_item() { return ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()).GetCenter(); }

// Draws the board: the kit's controls, the transfer lists' filter tabs and row
// buttons as the pages draw them, a combo box's list as the language list is made,
// and, while `dialog` is set, a modal dialog with its button.
void draw_board(ControlBoard& b) {
  const Strings& s = strings_for("en");
  if (button(ButtonKind::Primary, icon::CHECK, "Save").clicked) ++b.buttons;
  b.button_at = centre_of_last_item();
  const Response icon_r = icon_button(icon::ARROWS_CLOCKWISE, "Refresh");
  if (icon_r.clicked) ++b.icon_buttons;
  b.icon_button_at = icon_r.rect.GetCenter();
  const Response link = link_label("Later", FontRef{12.5f, FontFamily::Medium}, WHITE);
  if (link.clicked) ++b.links;
  b.link_at = link.rect.GetCenter();

  const ImVec2 stepper_at = ImGui::GetCursorScreenPos();
  stepper(b.count, 1, 10);
  b.minus_at = ImVec2(stepper_at.x + 17.0f, stepper_at.y + 17.0f);
  b.plus_at = centre_of_last_item();

  const std::array<SegmentOption<std::string>, 3> themes{{{"system", "System"}, {"light", "Light"}, {"dark", "Dark"}}};
  if (segmented(b.theme, std::span<const SegmentOption<std::string>>(themes))) ++b.theme_changes;
  b.dark_at = centre_of_last_item();
  const TransferFilter before = b.filter;
  transfer_filter_chips(s, FilterCounts{3, 1, 1, 1}, b.filter);
  if (b.filter != before) ++b.filter_changes;
  b.failed_tab_at = centre_of_last_item();

  const Response sw = toggle_switch("public", b.on);
  if (sw.changed) ++b.switch_flips;
  b.switch_at = sw.rect.GetCenter();
  const Response box = checkbox("sel", b.checked);
  if (box.changed) ++b.checkbox_flips;
  b.checkbox_at = box.rect.GetCenter();
  const bool shown_before = b.password_shown;
  const Response field = text_field("password", b.password, icon::KEY, "Password", 320.0f, &b.password_shown);
  if (b.password_shown != shown_before) ++b.eye_flips;
  b.eye_at = centre_of_last_item();
  b.field_at = ImVec2(field.rect.Min.x + 20.0f, field.rect.GetCenter().y);

  const Response nav = nav_item(icon::FOLDER_SIMPLE, "My files", std::nullopt, false);
  if (nav.clicked) ++b.nav_clicks;
  b.nav_at = nav.rect.GetCenter();
  const Response crumb = breadcrumb_item(icon::HARD_DRIVES, "My Files", false);
  if (crumb.clicked) ++b.crumb_clicks;
  b.crumb_at = crumb.rect.GetCenter();

  ImGui::SetNextItemWidth(230.0f);
  const bool list_open = ImGui::BeginCombo("##language", "English");
  b.list_at = centre_of_last_item();
  if (list_open) {
    if (ImGui::IsWindowAppearing()) ++b.list_opened;
    const ImVec2 row(0.0f, ImGui::GetFrameHeight());
    for (int i = 0; i < 3; ++i) {
      ImGui::PushID(i);
      if (ImGui::Selectable(i == 0   ? "English"
                            : i == 1 ? "Deutsch"
                                     : "Français",
                            b.language == i, ImGuiSelectableFlags_None, row) &&
          b.language != i) {
        b.language = i;
        ++b.language_changes;
      }
      if (i == 2) b.entry_at = centre_of_last_item();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }

  // One download row, under its task's key, with Remove and Pause.
  transfer_rows(
      "rows", 1, [](std::size_t) { return std::uint64_t{7}; },
      [&](std::size_t) {
        RowLook look;
        look.name = "big.bin";
        look.badge = download_badge(s, palette_for(), download::TaskState::Running);
        look.actions_width = 100.0f;
        const std::optional<RowFrame> frame = begin_row(look);
        if (!frame) return;
        for (std::size_t i = 0; i < 2; ++i) {
          place_row_button(*frame, i);
          if (i == 1) b.row_pause_at = ImVec2(ImGui::GetCursorScreenPos().x + 15.0f, frame->centre_y);
          if (auto action = common_row_button(i == 0 ? RowButton::Remove : RowButton::Pause, 7, s, palette_for()))
            b.row_actions.push_back(*action);
        }
        end_row(*frame);
      });

  if (b.dialog) {
    if (!ImGui::IsPopupOpen("dialog")) ImGui::OpenPopup("dialog");
    ImGui::SetNextWindowPos(ImVec2(600.0f, 400.0f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal("dialog", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize)) {
      if (button(ButtonKind::Danger, icon::TRASH, "Delete", 0.0f, 34.0f).clicked) ++b.dialog_confirms;
      b.dialog_button_at = centre_of_last_item();
      ImGui::EndPopup();
    }
  }
}

// A control kind: where to click it, how many times it acted, and what makes it
// ready first (the list opened, the field focused, the dialog shown).
struct ControlKind {
  const char* name;
  ImVec2 ControlBoard::*target;
  std::function<int(const ControlBoard&)> acted;
  ImVec2 ControlBoard::*click_first = nullptr;  // a quick click here before
  bool dialog = false;
};

const std::vector<ControlKind>& control_kinds() {
  static const std::vector<ControlKind> kinds = {
      {"button", &ControlBoard::button_at, [](const ControlBoard& b) { return b.buttons; }},
      {"icon button", &ControlBoard::icon_button_at, [](const ControlBoard& b) { return b.icon_buttons; }},
      {"link", &ControlBoard::link_at, [](const ControlBoard& b) { return b.links; }},
      {"stepper -", &ControlBoard::minus_at,
       [](const ControlBoard& b) { return static_cast<int>(kStepperStart) - static_cast<int>(b.count); }},
      {"stepper +", &ControlBoard::plus_at,
       [](const ControlBoard& b) { return static_cast<int>(b.count) - static_cast<int>(kStepperStart); }},
      {"segmented control", &ControlBoard::dark_at,
       [](const ControlBoard& b) { return b.theme == "dark" ? b.theme_changes : -b.theme_changes; }},
      {"filter tab", &ControlBoard::failed_tab_at,
       [](const ControlBoard& b) { return b.filter == TransferFilter::Failed ? b.filter_changes : -b.filter_changes; }},
      {"switch", &ControlBoard::switch_at, [](const ControlBoard& b) { return b.switch_flips; }},
      {"checkbox", &ControlBoard::checkbox_at, [](const ControlBoard& b) { return b.checkbox_flips; }},
      {"password eye", &ControlBoard::eye_at, [](const ControlBoard& b) { return b.eye_flips; }},
      {"password eye while typing", &ControlBoard::eye_at, [](const ControlBoard& b) { return b.eye_flips; },
       &ControlBoard::field_at},
      {"sidebar entry", &ControlBoard::nav_at, [](const ControlBoard& b) { return b.nav_clicks; }},
      {"crumb", &ControlBoard::crumb_at, [](const ControlBoard& b) { return b.crumb_clicks; }},
      {"combo box", &ControlBoard::list_at, [](const ControlBoard& b) { return b.list_opened; }},
      {"list entry", &ControlBoard::entry_at,
       [](const ControlBoard& b) { return b.language == 2 ? b.language_changes : -b.language_changes; },
       &ControlBoard::list_at},
      {"row button", &ControlBoard::row_pause_at,
       [](const ControlBoard& b) {
         int n = 0;
         for (const TransferRowAction& a : b.row_actions) {
           const auto* pause = std::get_if<transfer_action::Pause>(&a);
           n += pause != nullptr && pause->uid == 7 ? 1 : -1;
         }
         return n;
       }},
      {"dialog button", &ControlBoard::dialog_button_at, [](const ControlBoard& b) { return b.dialog_confirms; },
       nullptr, true},
  };
  return kinds;
}

// How the press and the release reach the frames.
struct ClickShape {
  const char* name;
  bool together;          // both queued before the same frame
  int frames_between;     // frames drawn with the button held, after the press's own
  float release_seconds;  // the time before the release's frame
  bool leaves = false;    // the pointer leaves the control before the release
};

constexpr float kFrame = 1.0f / 60.0f;
const ClickShape kShapes[] = {
    {"a tap (press and release between two frames)", true, 0, kFrame},
    {"released in the next frame", false, 0, kFrame},
    {"one frame apart", false, 1, kFrame},
    {"four frames apart", false, 4, kFrame},
    {"half a second of frames apart", false, 30, kFrame},
    {"half a second apart, frames only after the press", false, 3, 0.45f},
    {"leaving the control before the release", false, 4, kFrame, true},
};

// Controls clicked in every shape, each case on a board of its own drawn by one
// context.
class ClickBench {
 public:
  // A new board, with nothing open, held or focused from the case before.
  void start(bool dialog) {
    ui_.frame([] {
      if (GImGui->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, false);
      ImGui::ClearActiveID();
    });
    board_ = ControlBoard{};
    board_.dialog = dialog;
    frame(1.0f);
    frame();
    frame();
  }
  void frame(float dt = kFrame) {
    queue_.feed(ImGui::GetIO());
    ui_.frame([&] { draw_board(board_); }, dt);
  }
  // Frames until the queue is drained, then two more.
  void settle() {
    for (int i = 0; i < 20 && !queue_.empty(); ++i) frame();
    frame();
    frame();
  }
  // A click whose press and release come at once, after a pause (no double-click).
  void tap(ImVec2 p) {
    frame(1.0f);
    queue_.mouse_move(p);
    queue_.mouse_button(0, true, p);
    queue_.mouse_button(0, false, p);
    settle();
  }
  void click(ImVec2 p, const ClickShape& shape) {
    frame(1.0f);
    queue_.mouse_move(p);
    frame();  // the pointer arrives before the button goes down
    queue_.mouse_button(0, true, p);
    if (shape.together) {
      queue_.mouse_button(0, false, p);
      settle();
      return;
    }
    frame();  // the press
    const ImVec2 away(1190.0f, 790.0f);
    if (shape.leaves) queue_.mouse_move(away);
    for (int i = 0; i < shape.frames_between; ++i) frame();
    queue_.mouse_button(0, false, shape.leaves ? away : p);
    frame(shape.release_seconds);
    settle();
  }
  ControlBoard& board() { return board_; }

 private:
  UiHarness ui_;
  InputQueue queue_;
  ControlBoard board_;
};

TEST(ClickShapes, EveryControlActsOnceOnAClickOfAnyShapeAndNotWhenThePressLeaves) {
  ClickBench bench;
  for (const ControlKind& kind : control_kinds()) {
    for (const ClickShape& shape : kShapes) {
      SCOPED_TRACE(std::string(kind.name) + ", " + shape.name);
      bench.start(kind.dialog);
      if (kind.click_first != nullptr) bench.tap(bench.board().*kind.click_first);
      const int before = kind.acted(bench.board());
      const ImVec2 at = bench.board().*kind.target;
      ASSERT_GT(at.x, 0.0f) << "not drawn";
      bench.click(at, shape);
      EXPECT_EQ(kind.acted(bench.board()) - before, shape.leaves ? 0 : 1);
    }
  }
}

}  // namespace
}  // namespace mireloft::app
