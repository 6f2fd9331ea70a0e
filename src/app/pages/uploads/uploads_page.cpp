/*
 * Holds the Uploads page's logic apart from drawing. It queues picked paths as uploads with the
 * page's destination, names destinations, reads a task into a per-frame row view, and derives each
 * row's texts and buttons from that view. The view's target, target_label, password and notes are
 * shared between these functions and the drawing code. The public choice lives in the saved config
 * instead.
 */
#include "app/pages/uploads/uploads_page.h"

#include <algorithm>

#include "app/state/shown_text.h"
#include "config/config.h"
#include "i18n/strings.h"
#include "upload/manager.h"
#include "util/text.h"

namespace mireloft::app {

void enqueue_uploads(AppCore& core, UploadsView& view, const std::vector<std::filesystem::path>& paths) {
  upload::UploadDestination dest;
  dest.target = view.target;
  dest.target_label = view.target_label;
  // The password is trimmed only for the uploads; the view keeps the text exactly as typed.
  dest.password = trim_unicode(view.password);
  dest.is_public = core.config.upload_public;
  // The settings are saved on every enqueue, before the manager adds the paths.
  save_config(core.config);
  const upload::AddResult result = core.uploads->add(paths, dest);
  // Notes from an earlier enqueue are dropped, so the card shows only this batch's outcome.
  view.notes.clear();
  if (result.added > 0)
    view.notes.push_back(fill_placeholders(core.strings->up_added, {{"n", std::to_string(result.added)}}));
  if (!result.skipped.empty()) {
    std::string list;
    // At most five skipped names are listed, then a count of the rest: eight skipped gives five
    // names followed by " (+3)".
    const std::size_t shown = std::min<std::size_t>(result.skipped.size(), 5);
    for (std::size_t i = 0; i < shown; ++i) {
      if (i > 0) list += ", ";
      list += result.skipped[i];
    }
    if (result.skipped.size() > 5) list += " (+" + std::to_string(result.skipped.size() - 5) + ")";
    view.notes.push_back(fill_placeholders(core.strings->up_skipped, {{"list", list}}));
  }
  // Switches to the Uploads tab so the new tasks are in view.
  core.tab = Tab::Uploads;
}

void set_upload_destination(const AppCore& core, UploadsView& view, std::optional<std::int64_t> destination,
                            std::span<const Crumb> crumbs) {
  view.target = destination;
  const std::string root(core.strings->up_root);
  // No destination means the root, shown by the root's name alone.
  if (!destination) {
    view.target_label = root;
    return;
  }
  // Known folders come first and give root/name. A folder found only among the crumbs gets an
  // ellipsis between the root and its name.
  for (const FolderRef& f : core.folders) {
    if (f.id == *destination) {
      view.target_label = root + "/" + f.name;
      return;
    }
  }
  for (const Crumb& c : crumbs) {
    if (c.id == *destination) {
      view.target_label = root + "/\u2026/" + c.name;
      return;
    }
  }
  // An id found in neither list is shown by number, for example the root's name then " #42".
  view.target_label = root + " #" + std::to_string(*destination);
}

std::string uploads_subtitle(const Strings& s, std::uint64_t running, double speed) {
  return transfers_subtitle(s.up_sub_idle, s.up_sub_active, running, speed);
}

UploadRowView read_upload_row(const upload::UploadTask& task) {
  UploadRowView row;
  row.uid = task.uid;
  row.name = task.name;
  row.path = task.path;
  row.size = task.size;
  row.state = task.state();
  // sent is loaded without the lock; then speed, message and link are copied together under the
  // task's mutex, so they come from one moment.
  row.sent = task.sent.load();
  {
    std::lock_guard lock(task.mutex);
    row.speed = task.inner.speed;
    row.message = shown_message(task.inner.message);
    row.link = task.inner.link;
  }
  row.destination = upload::upload_destination_text(task);
  return row;
}

float upload_fraction(const UploadRowView& row) {
  return transfer_fraction(row.sent, row.size, row.state == upload::TaskState::Done);
}

std::string upload_rate_text(const UploadRowView& row) {
  return transfer_figures(row.state == upload::TaskState::Running, row.state == upload::TaskState::Done, row.sent,
                          row.size, row.speed);
}

ToneText upload_status_text(const UploadRowView& row) {
  // A link wins over a message, and a message over the destination; a message is Danger only on a
  // failed task, otherwise Warning.
  if (row.link) return {*row.link, Tone::Accent};
  if (!row.message.empty()) return {row.message, row.state == upload::TaskState::Failed ? Tone::Danger : Tone::Warning};
  return {row.destination, Tone::Muted};
}

std::vector<RowButton> upload_row_buttons(const UploadRowView& row) {
  std::vector<RowButton> out = transfer_row_buttons(row.state);
  // The common buttons come first, so Remove keeps the right edge and the link buttons go to their
  // left.
  if (row.state == upload::TaskState::Done && row.link) {
    out.push_back(RowButton::OpenLink);
    out.push_back(RowButton::CopyLink);
  }
  return out;
}

std::string all_links_text(const upload::UploadManager& uploads) {
  std::string text;
  for (const std::string& link : uploads.all_links()) {
    // A newline goes between links, not after the last one, so the text is empty only when there
    // are no links.
    if (!text.empty()) text += '\n';
    text += link;
  }
  return text;
}

void add_files_from_picker(AppCore& core, UploadsView& view) {
  const Picked picked = core.host().pick_files();
  // A host without a picker shows a notice instead; an empty pick, as from a cancelled dialog,
  // queues nothing.
  if (picked.no_picker) return core.notice_no_picker();
  if (!picked.paths.empty()) enqueue_uploads(core, view, picked.paths);
}

void add_folders_from_picker(AppCore& core, UploadsView& view) {
  const Picked picked = core.host().pick_folders();
  if (picked.no_picker) return core.notice_no_picker();
  if (!picked.paths.empty()) enqueue_uploads(core, view, picked.paths);
}

void set_upload_public(AppCore& core, bool is_public) {
  core.config.upload_public = is_public;
  save_config(core.config);
}

void choose_upload_destination(const AppCore& core, UploadsView& view, std::optional<std::int64_t> choice) {
  // The folder box calls this every frame, so an unchanged choice returns early and the label is
  // not rebuilt each time.
  if (choice == view.target) return;
  set_upload_destination(core, view, choice);
}

}  // namespace mireloft::app
