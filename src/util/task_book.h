#pragma once

// The task list that both transfer managers keep, with the tasks their
// scheduler watches and the operations that are the same for downloads and
// uploads: reading the list, pausing and resuming, clearing finished tasks,
// and the scheduler's look at the watched tasks. Each manager keeps what is
// its own: adding, removing with its side effects, saving, starting runs and
// its limits.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "util/list_saves.h"

namespace mireloft {

// What a scheduler step leaves: the tasks running, and those it watches.
struct SchedulerPass {
  std::size_t running = 0;
  std::size_t watched = 0;
};

// `Traits` names the task type (`Task`, with `uid`, `list_order`, `state()`,
// `request_pause()`, `try_start()` and `scheduler_step(now)`), the scheduler's
// wake (`Wake`, with `notify()`), and the two calls each task type spells its
// own way: `resume(Task&)` and `removed(const Task&)`.
template <class Traits>
class TaskBook {
 public:
  using Task = typename Traits::Task;
  using TaskList = std::vector<std::shared_ptr<Task>>;

  // `saves` counts the changes of the operations below; `wake` is told when
  // tasks are handed to the scheduler. Both outlive the book.
  TaskBook(ListSaves& saves, typename Traits::Wake& wake) : saves_(saves), wake_(wake) {}
  TaskBook(const TaskBook&) = delete;
  TaskBook& operator=(const TaskBook&) = delete;

  // The list as it stands now, shared and never changed.
  std::shared_ptr<const TaskList> list() const {
    std::lock_guard lock(tasks_mutex_);
    return tasks_;
  }
  // A copy of the list; made outside the list lock, which is held only for a
  // pointer copy, however long the list.
  TaskList snapshot() const { return *list(); }
  std::shared_ptr<Task> find(std::uint64_t uid) const {
    const auto tasks = list();
    for (const auto& task : *tasks)
      if (task->uid == uid) return task;
    return nullptr;
  }

  // The list read from disk, before any other thread sees the book.
  void load(TaskList tasks) {
    for (const auto& task : tasks) {
      task->list_order = next_order_++;
      if (changes_by_itself(task->state())) active_.emplace_hint(active_.end(), task->list_order, task);
    }
    tasks_ = std::make_shared<const TaskList>(std::move(tasks));
  }

  // Puts new tasks at the end of the list as it is now: a remove or clear
  // meanwhile is kept. The caller hands the queued ones to `activate`.
  void append(const TaskList& added) {
    std::lock_guard editing(edit_mutex_);
    const auto current = list();
    TaskList next;
    next.reserve(current->size() + added.size());
    next.insert(next.end(), current->begin(), current->end());
    for (const auto& task : added) {
      task->list_order = next_order_++;
      next.push_back(task);
    }
    publish(std::move(next));
  }

  // Takes the task off the list and out of the scheduler's watch; `on_taken`
  // sees it while the list is being edited. None when the list does not hold it.
  template <class OnTaken>
  std::shared_ptr<Task> take(std::uint64_t uid, OnTaken&& on_taken) {
    std::shared_ptr<Task> taken;
    {
      std::lock_guard editing(edit_mutex_);
      const auto current = list();
      TaskList next;
      next.reserve(current->size());
      for (const auto& task : *current) {
        if (task->uid != uid) {
          next.push_back(task);
          continue;
        }
        on_taken(*task);
        taken = task;
      }
      if (!taken) return nullptr;
      publish(std::move(next));
    }
    {
      std::lock_guard lock(active_mutex_);
      std::erase_if(active_, [&](const auto& entry) { return entry.second->uid == uid; });
    }
    return taken;
  }
  std::shared_ptr<Task> take(std::uint64_t uid) {
    return take(uid, [](Task&) {});
  }

  // Hands tasks that an operation queued back to the scheduler and wakes it.
  void activate(const TaskList& tasks) {
    if (tasks.empty()) return;
    for (std::size_t first = 0; first < tasks.size(); first += kListSlice) {
      const std::size_t end = std::min(tasks.size(), first + kListSlice);
      std::lock_guard lock(active_mutex_);
      // A task removed meanwhile is let go by the next pass.
      for (std::size_t i = first; i < end; ++i) active_.emplace_hint(active_.end(), tasks[i]->list_order, tasks[i]);
    }
    wake_.notify();
  }

  void pause(std::uint64_t uid) {
    if (auto task = find(uid); task && task->request_pause()) saves_.changed_now();
  }
  void resume(std::uint64_t uid) {
    auto task = find(uid);
    if (!task || !Traits::resume(*task)) return;
    saves_.changed_now();
    activate({task});
  }
  void resume_all() {
    // Each task is resumed where it stands: a long list costs one pass, not one search per task.
    TaskList queued;
    for (const auto& task : *list()) {
      const auto s = task->state();
      if ((s == State::Failed || s == State::Paused) && Traits::resume(*task)) queued.push_back(task);
    }
    if (queued.empty()) return;
    saves_.changed_now();
    activate(queued);
  }
  void pause_all() {
    bool changed = false;
    for (const auto& task : *list()) changed = task->request_pause() || changed;
    if (changed) saves_.changed_now();
  }

  // Takes the done tasks off the list; `on_cleared` gets them before the
  // change is counted.
  template <class OnCleared>
  void clear_finished(OnCleared&& on_cleared) {
    TaskList cleared;
    {
      std::lock_guard editing(edit_mutex_);
      // A done task stays done: whatever finishes meanwhile is cleared next time.
      const auto current = list();
      TaskList next;
      next.reserve(current->size());
      for (const auto& task : *current) (task->state() == State::Done ? cleared : next).push_back(task);
      if (cleared.empty()) return;
      publish(std::move(next));
    }
    {
      std::lock_guard lock(active_mutex_);
      for (const auto& task : cleared) active_.erase(task->list_order);
    }
    on_cleared(std::move(cleared));
    saves_.changed_now();
  }
  void clear_finished() {
    clear_finished([](TaskList) {});
  }

  // The scheduler's look at the tasks it watches: each takes its step (speeds,
  // due retries), then queued ones start while fewer than `max_running` run;
  // `start` starts the run of a task that has just become Running.
  template <class Start>
  SchedulerPass pass(std::size_t max_running, Start&& start) {
    TaskList tasks;
    {
      std::lock_guard lock(active_mutex_);
      tasks.reserve(active_.size());
      for (const auto& entry : active_) tasks.push_back(entry.second);
    }
    const auto now = std::chrono::steady_clock::now();
    std::size_t running = 0;
    std::size_t settled = 0;
    for (const auto& task : tasks) {
      const auto step = task->scheduler_step(now);
      if (step.removed || !changes_by_itself(step.state)) {
        ++settled;
        continue;
      }
      if (step.requeued) saves_.changed();
      if (step.state == State::Running) ++running;
    }
    for (const auto& task : tasks) {
      if (running >= max_running) break;
      if (!task->try_start()) continue;
      saves_.changed();
      start(task);
      ++running;
    }
    if (settled > 0) {
      // Tasks that no longer change by themselves (finished, failed, paused,
      // waiting for a password, removed) leave the pass until an operation
      // hands them back. The state is read again under the scheduler's lock:
      // one queued again meanwhile stays.
      std::lock_guard lock(active_mutex_);
      std::erase_if(active_, [](const auto& entry) {
        return Traits::removed(*entry.second) || !changes_by_itself(entry.second->state());
      });
    }
    return {running, tasks.size() - settled};
  }

 private:
  using State = decltype(std::declval<const Task&>().state());
  // Tasks that go back to the scheduler in one hold of its lock.
  static constexpr std::size_t kListSlice = 4096;

  // Replaces the list (the caller holds `edit_mutex_`).
  void publish(TaskList tasks) {
    auto next = std::make_shared<const TaskList>(std::move(tasks));
    std::lock_guard lock(tasks_mutex_);
    // The old list goes with its last reader, outside this lock.
    tasks_.swap(next);
  }

  ListSaves& saves_;
  typename Traits::Wake& wake_;
  // The list is never changed in place: an edit makes a new one, outside the
  // list lock, and swaps it in. Edits are one at a time (`edit_mutex_`, taken
  // before the list lock, held for a copy of the list).
  std::mutex edit_mutex_;
  mutable std::mutex tasks_mutex_;
  std::shared_ptr<const TaskList> tasks_ = std::make_shared<const TaskList>();
  std::uint64_t next_order_ = 0;  // under `edit_mutex_`
  // The tasks a scheduler pass looks at, by list order: those that can change
  // by themselves, and those that have just stopped doing so (the next pass
  // lets them go).
  std::mutex active_mutex_;
  std::map<std::uint64_t, std::shared_ptr<Task>> active_;
};

}  // namespace mireloft
