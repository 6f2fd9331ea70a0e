#include "app/pages/downloads/downloads_page.h"

#include <cmath>
#include <cstdio>
#include <system_error>

#include "app/state/jobs.h"
#include "config/config.h"
#include "download/manager.h"
#include "i18n/strings.h"
#include "util/file_names.h"
#include "util/format.h"

namespace mireloft::app {

namespace {

bool is_link_separator(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ','; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::vector<std::string> split_links(std::string_view text) {
  std::vector<std::string> links;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_link_separator(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !is_link_separator(text[end])) ++end;
    std::string_view piece = text.substr(i, end - i);
    while (!piece.empty() && is_space(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && is_space(piece.back())) piece.remove_suffix(1);
    if (!piece.empty()) links.emplace_back(piece);
    i = end;
  }
  return links;
}

bool has_link_text(std::string_view text) {
  for (char c : text)
    if (!is_space(c)) return true;
  return false;
}

bool download_passes(download::TaskState state, std::uint8_t filter) {
  using download::TaskState;
  switch (filter) {
    case 1:
      return state != TaskState::Done && state != TaskState::Failed;
    case 2:
      return state == TaskState::Done;
    case 3:
      return state == TaskState::Failed;
    default:
      return true;
  }
}

DownloadList filter_downloads(const DownloadList& tasks, std::uint8_t filter) {
  DownloadList out;
  out.reserve(tasks.size());
  for (const auto& t : tasks)
    if (download_passes(t->state(), filter)) out.push_back(t);
  return out;
}

FilterCounts download_filter_counts(const DownloadList& tasks) {
  FilterCounts c;
  for (const auto& t : tasks) {
    const download::TaskState s = t->state();
    c.all += 1;
    if (download_passes(s, 1)) c.in_progress += 1;
    if (s == download::TaskState::Done) c.done += 1;
    if (s == download::TaskState::Failed) c.failed += 1;
  }
  return c;
}

std::string downloads_subtitle(const Strings& s, std::uint64_t running, double speed) {
  if (running == 0) return std::string(s.dl_sub_idle);
  return fill_placeholders(s.dl_sub_active, {{"n", std::to_string(running)}, {"speed", format_speed(speed)}});
}

void apply_download_actions(AppCore& core, DownloadsView& view, std::vector<DownloadRowAction>& actions) {
  for (DownloadRowAction& action : actions) {
    std::visit(Overloaded{
                   [&](download_action::Pause& a) { core.downloads->pause(a.uid); },
                   [&](download_action::Resume& a) { core.downloads->resume(a.uid); },
                   [&](download_action::Remove& a) { core.downloads->remove(a.uid); },
                   [&](download_action::Unlock& a) {
                     view.password_inputs.erase(a.uid);
                     view.password_shown.erase(a.uid);
                     core.downloads->set_password(a.uid, std::move(a.password));
                   },
                   [&](download_action::CopyText& a) { core.copy_to_clipboard(a.text); },
               },
               action);
  }
  actions.clear();
}

DownloadRowView read_download_row(download::DownloadTask& task) {
  DownloadRowView row;
  row.uid = task.uid;
  row.file_id = task.file_id;
  row.name = task.name;
  row.rel_dir = task.rel_dir;
  row.dest = task.dest;
  row.state = task.state();
  row.size = task.size.load();
  row.done = task.done.load();
  row.connections = task.connections.load();
  task.with_inner([&row](const download::DownloadTaskInner& inner) {
    row.speed = inner.speed;
    row.message = inner.message;
    row.final_path = inner.final_path;
  });
  return row;
}

float download_fraction(const DownloadRowView& row) {
  if (row.size > 0)
    return std::min(static_cast<float>(static_cast<double>(row.done) / static_cast<double>(row.size)), 1.0f);
  return row.state == download::TaskState::Done ? 1.0f : 0.0f;
}

std::string percent_text(float fraction) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f%%", static_cast<double>(fraction) * 100.0);
  return buf;
}

std::string download_rate_text(const DownloadRowView& row) {
  using download::TaskState;
  switch (row.state) {
    case TaskState::Done:
      return format_size(row.size);
    case TaskState::Running: {
      const std::uint64_t left = row.done > row.size ? 0 : row.size - row.done;
      return format_speed(row.speed) + "  \u00b7  " + format_eta(left, row.speed) + "  \u00b7  " +
             std::to_string(row.connections) + "\u00d7";
    }
    default:
      return format_size(row.done) + " / " + format_size(row.size);
  }
}

ToneText download_status_text(const DownloadRowView& row) {
  using download::TaskState;
  if (!row.message.empty() && row.state != TaskState::Done)
    return {row.message, row.state == TaskState::Failed ? Tone::Danger : Tone::Warning};
  std::string_view dir = row.rel_dir;
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  if (!row.rel_dir.empty()) return {format_size(row.size) + "  \u00b7  " + std::string(dir), Tone::Muted};
  return {format_size(row.size), Tone::Muted};
}

std::filesystem::path download_local_path(const DownloadRowView& row) {
  return safe_join(row.dest, row.rel_dir) / row.name;
}

std::vector<DownloadButton> download_row_buttons(const DownloadRowView& row) {
  using download::TaskState;
  std::vector<DownloadButton> out{DownloadButton::Remove};
  switch (row.state) {
    case TaskState::Queued:
    case TaskState::Running:
    case TaskState::Waiting:
      out.push_back(DownloadButton::Pause);
      break;
    case TaskState::Paused:
    case TaskState::Failed:
      out.push_back(DownloadButton::Resume);
      break;
    case TaskState::Done:
      out.push_back(DownloadButton::CopyLink);
      if (row.final_path) {
        out.push_back(DownloadButton::ShowInFolder);
        out.push_back(DownloadButton::OpenFile);
      }
      break;
    case TaskState::NeedPassword:
      break;
  }
  return out;
}

bool start_adding_links(AppCore& core, DownloadsView& view) {
  std::vector<std::string> links = split_links(view.links);
  if (links.empty()) return false;
  view.busy = true;
  view.notes.clear();
  view.links.clear();
  request_add_links(core, std::move(links));
  return true;
}

void request_add_links(AppCore& core, std::vector<std::string> links) {
  core.request([downloads = core.downloads, links = std::move(links), dest = core.config.download_dir,
                texts = core.strings] { return add_links_job(*downloads, links, dest, *texts); });
}

void choose_download_folder(AppCore& core) {
  Picked picked = core.host().pick_folder(core.config.download_dir);
  if (picked.no_picker) {
    core.notice_no_picker();
    return;
  }
  if (picked.paths.empty() || !core.set_download_dir(picked.paths.front())) return;
  save_config(core.config);
}

void open_download_folder(AppCore& core) {
  const std::filesystem::path dir = core.config.download_dir;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  core.host().open(dir.string());
}

}  // namespace mireloft::app
