#pragma once

// What the Downloads and Uploads pages share apart from drawing: the list filter and
// its counts, the header's subtitle, a row's fraction and figures, the tone of its
// status text, its first buttons, and the actions that its buttons and the page's
// toolbar collect. Each page keeps only what differs.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/pages/transfers/transfer_filter.h"
#include "app/state/aggregates.h"
#include "app/state/core.h"

namespace mireloft::app {

// True when a task in `state` shows under `filter`: in progress is neither done nor
// failed; any value beyond the four shows everything.
template <typename State>
bool transfer_passes(State state, TransferFilter filter) {
  switch (filter) {
    case TransferFilter::InProgress:
      return state != State::Done && state != State::Failed;
    case TransferFilter::Done:
      return state == State::Done;
    case TransferFilter::Failed:
      return state == State::Failed;
    case TransferFilter::All:
      break;
  }
  return true;
}

// The tasks the filter keeps, in list order.
template <typename Task>
std::vector<std::shared_ptr<Task>> filter_transfers(const std::vector<std::shared_ptr<Task>>& tasks,
                                                    TransferFilter filter) {
  std::vector<std::shared_ptr<Task>> out;
  out.reserve(tasks.size());
  for (const auto& t : tasks)
    if (transfer_passes(t->state(), filter)) out.push_back(t);
  return out;
}

// The numbers beside the four filter options.
struct FilterCounts {
  std::uint64_t all = 0;
  std::uint64_t in_progress = 0;
  std::uint64_t done = 0;
  std::uint64_t failed = 0;
  bool operator==(const FilterCounts&) const = default;
};
template <typename Task>
FilterCounts transfer_filter_counts(const std::vector<std::shared_ptr<Task>>& tasks) {
  FilterCounts c;
  for (const auto& t : tasks) {
    const auto s = t->state();
    c.all += 1;
    if (transfer_passes(s, TransferFilter::InProgress)) c.in_progress += 1;
    if (transfer_passes(s, TransferFilter::Done)) c.done += 1;
    if (transfer_passes(s, TransferFilter::Failed)) c.failed += 1;
  }
  return c;
}

// The same numbers from a frame's counts of a list of `all` tasks: in progress is
// what is neither done nor failed.
inline FilterCounts filter_counts_of(const TransferCounts& counts, std::size_t all) {
  const std::uint64_t n = all;
  return FilterCounts{n, n - counts.completed - counts.failed, counts.completed, counts.failed};
}

// The places (in the frame's snapshot) of the tasks the filter keeps, in list order;
// the states are those the frame read.
template <typename State>
std::vector<std::uint32_t> filtered_places(const std::vector<State>& states, TransferFilter filter) {
  std::vector<std::uint32_t> out;
  out.reserve(states.size());
  for (std::size_t i = 0; i < states.size(); ++i)
    if (transfer_passes(states[i], filter)) out.push_back(static_cast<std::uint32_t>(i));
  return out;
}

// The header's subtitle: the idle text, or the active one with the running count
// and the total speed.
std::string transfers_subtitle(std::string_view idle, std::string_view active, std::uint64_t running, double speed);

// A row's fraction: moved / size capped at 1; for an unknown size 1 when finished, else 0.
float transfer_fraction(std::uint64_t moved, std::uint64_t size, bool finished);
// A fraction as a whole percentage: "42%".
std::string percent_text(float fraction);
// The figures right of the percentage: speed and time left while running, the size
// once finished, else moved / size.
std::string transfer_figures(bool running, bool finished, std::uint64_t moved, std::uint64_t size, double speed);

enum class Tone : std::uint8_t { Muted, Warning, Danger, Accent };
struct ToneText {
  std::string text;
  Tone tone = Tone::Muted;
  bool operator==(const ToneText&) const = default;
};

// The buttons of transfer rows; each page shows those its rows have.
enum class RowButton : std::uint8_t { Remove, Pause, Resume, CopyLink, ShowInFolder, OpenFile, OpenLink };
// A row's first buttons from the right edge: Remove, then Pause while queued,
// running or waiting, or Resume when paused or failed.
template <typename State>
std::vector<RowButton> transfer_row_buttons(State state) {
  std::vector<RowButton> out{RowButton::Remove};
  if (state == State::Queued || state == State::Running || state == State::Waiting) out.push_back(RowButton::Pause);
  if (state == State::Paused || state == State::Failed) out.push_back(RowButton::Resume);
  return out;
}

// What a row's buttons ask for; collected while the list is drawn, applied after it
// so that no task list changes while it is walked.
namespace transfer_action {
struct Pause {
  std::uint64_t uid = 0;
  bool operator==(const Pause&) const = default;
};
struct Resume {
  std::uint64_t uid = 0;
  bool operator==(const Resume&) const = default;
};
struct Remove {
  std::uint64_t uid = 0;
  bool operator==(const Remove&) const = default;
};
struct CopyText {
  std::string text;
  bool operator==(const CopyText&) const = default;
};
}  // namespace transfer_action
using TransferRowAction =
    std::variant<transfer_action::Pause, transfer_action::Resume, transfer_action::Remove, transfer_action::CopyText>;

// Carries out the row actions every transfer list has, on its manager.
template <typename Manager>
struct TransferActionApplier {
  AppCore& core;
  Manager& manager;
  void operator()(transfer_action::Pause& a) const { manager.pause(a.uid); }
  void operator()(transfer_action::Resume& a) const { manager.resume(a.uid); }
  void operator()(transfer_action::Remove& a) const { manager.remove(a.uid); }
  void operator()(transfer_action::CopyText& a) const { core.copy_to_clipboard(a.text); }
};

// Applies the actions in the order they were collected and empties the list.
template <typename Manager>
void apply_transfer_actions(AppCore& core, Manager& manager, std::vector<TransferRowAction>& actions) {
  for (TransferRowAction& action : actions) std::visit(TransferActionApplier<Manager>{core, manager}, action);
  actions.clear();
}

// The buttons of a transfer page's toolbar that every list has.
enum class ListCommand : std::uint8_t { None, ResumeAll, PauseAll, ClearFinished };
template <typename Manager>
void apply_list_command(Manager& manager, ListCommand command) {
  switch (command) {
    case ListCommand::ResumeAll:
      manager.resume_all();
      break;
    case ListCommand::PauseAll:
      manager.pause_all();
      break;
    case ListCommand::ClearFinished:
      manager.clear_finished();
      break;
    case ListCommand::None:
      break;
  }
}

}  // namespace mireloft::app
