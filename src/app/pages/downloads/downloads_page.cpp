/*
 * Holds the Downloads page's logic apart from drawing: it reads the link box, turns a task into a
 * row view, derives a row's texts, path and buttons, and applies the actions that rows collect
 * during a frame. The drawing code reads each task into a DownloadRowView once, passes that view
 * to the text and button helpers, and queues actions that apply_download_actions runs after the
 * list is drawn. Adding links clears the box, marks the page busy and hands the work to the core
 * as a request.
 */
#include "app/pages/downloads/downloads_page.h"

#include <system_error>

#include "app/state/jobs.h"
#include "app/state/shown_text.h"
#include "config/config.h"
#include "download/manager.h"
#include "i18n/strings.h"
#include "util/file_names.h"
#include "util/format.h"
#include "util/overloaded.h"

namespace mireloft::app {

namespace {

// These characters end a link. Form feed and vertical tab are not among them, so they stay inside
// a piece and are trimmed only at its ends.
bool is_link_separator(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ','; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// For example, "a, b\n\nc" gives "a", "b" and "c". A piece never contains a separator, so the
// trimming below can only remove form feeds and vertical tabs at its ends.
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

std::string downloads_subtitle(const Strings& s, std::uint64_t running, double speed) {
  return transfers_subtitle(s.dl_sub_idle, s.dl_sub_active, running, speed);
}

void apply_download_actions(AppCore& core, DownloadsView& view, std::vector<DownloadRowAction>& actions) {
  for (DownloadRowAction& action : actions) {
    // Actions every transfer row has go to the shared applier for the download manager; Unlock has
    // its own handler.
    std::visit(
        Overloaded{
            TransferActionApplier<download::DownloadManager>{core, *core.downloads},
            [&](download_action::Unlock& a) {
              // The typed password and its shown flag are dropped before the password is passed
              // on, so the field starts empty if the task asks again.
              view.password_inputs.erase(a.uid);
              view.password_shown.erase(a.uid);
              core.downloads->set_password(a.uid, std::move(a.password));
            },
        },
        action);
  }
  // The list is emptied so that no action is applied twice.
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
  // These three are separate atomic loads and may come from slightly different moments; the four
  // values below are read together under one with_inner call.
  row.size = task.size.load();
  row.done = task.done.load();
  row.connections = task.connections.load();
  task.with_inner([&row](const download::DownloadTaskInner& inner) {
    row.speed = inner.speed;
    row.message = shown_message(inner.message);
    row.final_path = inner.final_path;
    row.run_folder = inner.run_folder;
  });
  return row;
}

float download_fraction(const DownloadRowView& row) {
  return transfer_fraction(row.done, row.size, row.state == download::TaskState::Done);
}

std::string download_rate_text(const DownloadRowView& row) {
  const bool running = row.state == download::TaskState::Running;
  std::string figures =
      transfer_figures(running, row.state == download::TaskState::Done, row.done, row.size, row.speed);
  // A running row adds its live connection count after a dot separator.
  if (running) figures += "  \u00b7  " + std::to_string(row.connections) + "\u00d7";
  return figures;
}

ToneText download_status_text(const DownloadRowView& row) {
  using download::TaskState;
  // A message is shown for any state but Done, in danger colour when the task failed and warning
  // colour otherwise.
  if (!row.message.empty() && row.state != TaskState::Done)
    return {row.message, row.state == TaskState::Failed ? Tone::Danger : Tone::Warning};
  std::string_view dir = row.rel_dir;
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  if (!row.rel_dir.empty()) return {format_size(row.size) + "  \u00b7  " + std::string(dir), Tone::Muted};
  return {format_size(row.size), Tone::Muted};
}

std::filesystem::path download_local_path(const DownloadRowView& row) {
  // A finished file may have taken a free name (or a free folder) beside one that was
  // there; a run writes in the folder it found free.
  if (row.final_path) return *row.final_path;
  if (row.run_folder) return *row.run_folder / row.name;
  // With neither path known, the path is built from the destination, the relative folder and the
  // name.
  return safe_join(row.dest, row.rel_dir) / row.name;
}

std::vector<RowButton> download_row_buttons(const DownloadRowView& row) {
  std::vector<RowButton> out = transfer_row_buttons(row.state);
  if (row.state == download::TaskState::Done) {
    out.push_back(RowButton::CopyLink);
    if (row.final_path) {
      out.push_back(RowButton::ShowInFolder);
      out.push_back(RowButton::OpenFile);
    }
  }
  return out;
}

bool start_adding_links(AppCore& core, DownloadsView& view) {
  std::vector<std::string> links = split_links(view.links);
  // When no link is found, the box, the notes and the busy flag are left as they were.
  if (links.empty()) return false;
  view.busy = true;
  view.notes.clear();
  view.links.clear();
  request_add_links(core, std::move(links));
  return true;
}

void request_add_links(AppCore& core, std::vector<std::string> links) {
  // The job captures a copy of the download folder at the time of the request, so changing the
  // folder afterwards does not move this add.
  core.request([downloads = core.downloads, links = std::move(links), dest = core.config.download_dir,
                texts = core.strings] { return add_links_job(*downloads, links, dest, *texts); });
}

void choose_download_folder(AppCore& core) {
  Picked picked = core.host().pick_folder(core.config.download_dir);
  if (picked.no_picker) {
    core.notice_no_picker();
    return;
  }
  // A cancelled pick, or a folder that set_download_dir rejects, changes nothing and saves
  // nothing.
  if (picked.paths.empty() || !core.set_download_dir(picked.paths.front())) return;
  save_config(core.config);
}

void open_download_folder(AppCore& core) {
  const std::filesystem::path dir = core.config.download_dir;
  std::error_code ec;
  // Creation errors are kept in ec and ignored; the folder is opened either way.
  std::filesystem::create_directories(dir, ec);
  core.host().open(dir.string());
}

}  // namespace mireloft::app
