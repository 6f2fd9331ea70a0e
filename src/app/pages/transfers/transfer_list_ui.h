#pragma once

// The drawing that the transfer lists share: the toolbar buttons every list has, the
// filter chips, the scroll area that draws only the rows in view, and the row frame
// (its card, kind tile, name, state chip, progress column and button places), which
// the Remote upload page's job rows use too.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/pages/transfers/transfer_list.h"
#include "theme/palette.h"
#include "widgets/badges.h"
#include "widgets/core.h"
#include "widgets/surfaces.h"

namespace mireloft {
struct Strings;
}  // namespace mireloft

namespace mireloft::app {

// Resume all, Pause all and Clear finished, left to right with 6 points between
// them; the one clicked in this frame.
ListCommand transfer_toolbar(const Strings& s);
// The four filter options with their counts.
void transfer_filter_chips(const Strings& s, const FilterCounts& counts, TransferFilter& filter);
// The list's scroll area `id` with `count` rows of a transfer's height: only the
// rows in view are drawn, each under the key its item has.
void transfer_rows(const char* id, std::size_t count, const std::function<std::uint64_t(std::size_t)>& key,
                   const std::function<void(std::size_t)>& row);

// What a list shows when its filter keeps no task.
struct EmptyLook {
  std::string_view glyph;
  std::string_view title;
  std::string_view body;
};

// The filter chips, then the tasks of the frame's snapshot that the filter keeps as
// rows in the scroll area `id` (`row` draws one; only the rows in view are drawn),
// or the empty look when it keeps none.
template <typename Task, typename Row>
void transfer_list(const Strings& s, const TransferSnapshot<Task>& snapshot, TransferFilter& filter, const char* id,
                   const EmptyLook& empty, Row&& row) {
  transfer_filter_chips(s, filter_counts_of(snapshot.counts, snapshot.size()), filter);
  add_space(10.0f);
  // Every task shows under All: its place is its index, with no list of places.
  const bool all = filter == TransferFilter::All;
  const std::vector<std::uint32_t> places =
      all ? std::vector<std::uint32_t>{} : filtered_places(snapshot.states, filter);
  const std::size_t shown = all ? snapshot.size() : places.size();
  if (shown == 0) {
    empty_state(empty.glyph, empty.title, empty.body);
    return;
  }
  const auto place = [&](std::size_t i) -> std::size_t { return all ? i : places[i]; };
  transfer_rows(
      id, shown, [&](std::size_t i) { return snapshot.task(place(i)).uid; },
      [&](std::size_t i) { row(snapshot.task(place(i))); });
}

// The colour of a status text's tone, and of a progress bar in a task's state.
Color tone_color(const Palette& p, Tone tone);
template <typename State>
Color bar_color(const Palette& p, State s) {
  if (s == State::Paused || s == State::Waiting) return p.warning;
  if (s == State::Done) return p.success;
  if (s == State::Failed) return p.danger;
  return p.accent;
}

// What a row shows in its frame.
struct RowLook {
  std::string_view name;
  std::optional<std::string> tooltip;  // the name's, on hover
  StateBadge badge;
  bool running = false;        // the chip pulses
  bool hover_border = true;    // the card's border strengthens under the pointer
  float actions_width = 0.0f;  // room right of the progress column for the buttons
};

// Where a row's parts go, once its frame is drawn.
struct RowFrame {
  ImRect rect;
  float info_left = 0.0f;  // the name and status column
  float info_right = 0.0f;
  float progress_left = 0.0f;  // the progress column
  float progress_right = 0.0f;
  float progress_width = 0.0f;
  float centre_y = 0.0f;
  ImRect chip;   // the state chip, under the name
  ImVec2 after;  // where the layout goes on after the row
};

// Lays out a row 70 points high across the available width and draws its card, kind
// tile, name and chip; none when the row is out of view (nothing more to draw).
std::optional<RowFrame> begin_row(const RowLook& look);
// The text right of the chip, cut at the name column's end.
void row_status_text(const RowFrame& frame, std::string_view text, Color color);
// The progress column: the percentage, the figures right-aligned, the bar under them.
void row_progress(const RowFrame& frame, float fraction, std::string_view figures, std::string_view bar_key, Color bar,
                  bool running);
// Puts the cursor where the row's button `index` goes, counted from the right edge.
void place_row_button(const RowFrame& frame, std::size_t index);
// Draws Remove, Pause or Resume at the cursor; its action when clicked. Nothing for
// the other buttons, which each page draws itself.
std::optional<TransferRowAction> common_row_button(RowButton button, std::uint64_t uid, const Strings& s,
                                                   const Palette& p);
// The layout goes on after the row.
void end_row(const RowFrame& frame);

}  // namespace mireloft::app
