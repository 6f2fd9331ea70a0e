#include "app/pages/uploads/uploads_page.h"

#include "config/config.h"
#include "upload/manager.h"
#include "util/format.h"

namespace mireloft::app {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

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

void apply_upload_actions(ClientApp& app, std::vector<UploadRowAction>& actions) {
  for (UploadRowAction& action : actions) {
    std::visit(Overloaded{
                   [&](upload_action::Pause& a) { app.uploads->pause(a.uid); },
                   [&](upload_action::Resume& a) { app.uploads->resume(a.uid); },
                   [&](upload_action::Remove& a) { app.uploads->remove(a.uid); },
                   [&](upload_action::CopyText& a) { app.copy_to_clipboard(a.text); },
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

void add_files_from_picker(ClientApp& app) {
  const Picked picked = app.host().pick_files();
  if (picked.no_picker) return app.notice_no_picker();
  if (!picked.paths.empty()) app.enqueue_uploads(picked.paths, std::nullopt);
}

void add_folders_from_picker(ClientApp& app) {
  const Picked picked = app.host().pick_folders();
  if (picked.no_picker) return app.notice_no_picker();
  if (!picked.paths.empty()) app.enqueue_uploads(picked.paths, std::nullopt);
}

void set_upload_public(ClientApp& app, bool is_public) {
  app.config.upload_public = is_public;
  save_config(app.config);
}

void choose_upload_destination(ClientApp& app, std::optional<std::int64_t> choice) {
  if (choice == app.uploads_view.target) return;
  app.set_upload_destination(choice);
}

}  // namespace mireloft::app
