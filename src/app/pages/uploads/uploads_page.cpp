#include "app/pages/uploads/uploads_page.h"

#include <algorithm>

#include "config/config.h"
#include "i18n/strings.h"
#include "upload/manager.h"
#include "util/format.h"
#include "util/text.h"

namespace mireloft::app {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

void enqueue_uploads(AppCore& core, UploadsView& view, const std::vector<std::filesystem::path>& paths) {
  upload::UploadDestination dest;
  dest.target = view.target;
  dest.target_label = view.target_label;
  dest.password = trim_unicode(view.password);
  dest.is_public = core.config.upload_public;
  save_config(core.config);
  const upload::AddResult result = core.uploads->add(paths, dest);
  view.notes.clear();
  if (result.added > 0)
    view.notes.push_back(fill_placeholders(core.strings->up_added, {{"n", std::to_string(result.added)}}));
  if (!result.skipped.empty()) {
    std::string list;
    const std::size_t shown = std::min<std::size_t>(result.skipped.size(), 5);
    for (std::size_t i = 0; i < shown; ++i) {
      if (i > 0) list += ", ";
      list += result.skipped[i];
    }
    if (result.skipped.size() > 5) list += " (+" + std::to_string(result.skipped.size() - 5) + ")";
    view.notes.push_back(fill_placeholders(core.strings->up_skipped, {{"list", list}}));
  }
  core.tab = Tab::Uploads;
}

void set_upload_destination(const AppCore& core, UploadsView& view, std::optional<std::int64_t> destination,
                            std::span<const Crumb> crumbs) {
  view.target = destination;
  const std::string root(core.strings->up_root);
  if (!destination) {
    view.target_label = root;
    return;
  }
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
  view.target_label = root + " #" + std::to_string(*destination);
}

bool upload_passes(upload::TaskState state, std::uint8_t filter) {
  using upload::TaskState;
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

UploadList filter_uploads(const UploadList& tasks, std::uint8_t filter) {
  UploadList out;
  out.reserve(tasks.size());
  for (const auto& t : tasks)
    if (upload_passes(t->state(), filter)) out.push_back(t);
  return out;
}

FilterCounts upload_filter_counts(const UploadList& tasks) {
  FilterCounts c;
  for (const auto& t : tasks) {
    const upload::TaskState s = t->state();
    c.all += 1;
    if (upload_passes(s, 1)) c.in_progress += 1;
    if (s == upload::TaskState::Done) c.done += 1;
    if (s == upload::TaskState::Failed) c.failed += 1;
  }
  return c;
}

std::string uploads_subtitle(const Strings& s, std::uint64_t running, double speed) {
  if (running == 0) return std::string(s.up_sub_idle);
  return fill_placeholders(s.up_sub_active, {{"n", std::to_string(running)}, {"speed", format_speed(speed)}});
}

void apply_upload_actions(AppCore& core, std::vector<UploadRowAction>& actions) {
  for (UploadRowAction& action : actions) {
    std::visit(Overloaded{
                   [&](upload_action::Pause& a) { core.uploads->pause(a.uid); },
                   [&](upload_action::Resume& a) { core.uploads->resume(a.uid); },
                   [&](upload_action::Remove& a) { core.uploads->remove(a.uid); },
                   [&](upload_action::CopyText& a) { core.copy_to_clipboard(a.text); },
               },
               action);
  }
  actions.clear();
}

UploadRowView read_upload_row(const upload::UploadTask& task) {
  UploadRowView row;
  row.uid = task.uid;
  row.name = task.name;
  row.path = task.path;
  row.size = task.size;
  row.state = task.state();
  row.sent = task.sent.load();
  {
    std::lock_guard lock(task.mutex);
    row.speed = task.inner.speed;
    row.message = task.inner.message;
    row.link = task.inner.link;
  }
  row.destination = upload::upload_destination_text(task);
  return row;
}

float upload_fraction(const UploadRowView& row) {
  if (row.size > 0)
    return std::min(static_cast<float>(static_cast<double>(row.sent) / static_cast<double>(row.size)), 1.0f);
  return row.state == upload::TaskState::Done ? 1.0f : 0.0f;
}

std::string upload_rate_text(const UploadRowView& row) {
  using upload::TaskState;
  switch (row.state) {
    case TaskState::Running: {
      const std::uint64_t left = row.sent > row.size ? 0 : row.size - row.sent;
      return format_speed(row.speed) + "  \u00b7  " + format_eta(left, row.speed);
    }
    case TaskState::Done:
      return format_size(row.size);
    default:
      return format_size(row.sent) + " / " + format_size(row.size);
  }
}

ToneText upload_status_text(const UploadRowView& row) {
  if (row.link) return {*row.link, Tone::Accent};
  if (!row.message.empty()) return {row.message, row.state == upload::TaskState::Failed ? Tone::Danger : Tone::Warning};
  return {row.destination, Tone::Muted};
}

std::vector<UploadButton> upload_row_buttons(const UploadRowView& row) {
  using upload::TaskState;
  std::vector<UploadButton> out{UploadButton::Remove};
  switch (row.state) {
    case TaskState::Queued:
    case TaskState::Running:
    case TaskState::Waiting:
      out.push_back(UploadButton::Pause);
      break;
    case TaskState::Paused:
    case TaskState::Failed:
      out.push_back(UploadButton::Resume);
      break;
    case TaskState::Done:
      if (row.link) {
        out.push_back(UploadButton::OpenLink);
        out.push_back(UploadButton::CopyLink);
      }
      break;
  }
  return out;
}

std::string all_links_text(const upload::UploadManager& uploads) {
  std::string text;
  for (const std::string& link : uploads.all_links()) {
    if (!text.empty()) text += '\n';
    text += link;
  }
  return text;
}

void add_files_from_picker(AppCore& core, UploadsView& view) {
  const Picked picked = core.host().pick_files();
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
  if (choice == view.target) return;
  set_upload_destination(core, view, choice);
}

}  // namespace mireloft::app
