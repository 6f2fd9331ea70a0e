#pragma once

// What the Uploads page computes and does, apart from drawing it: the list filter
// and its counts, the texts of a row, the actions its buttons collect and their
// application after the list, the pickers of the drop zone and the destination.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/app.h"
#include "app/pages/downloads/downloads_page.h"
#include "upload/task.h"

namespace mireloft::app {

using UploadList = std::vector<std::shared_ptr<upload::UploadTask>>;

bool upload_passes(upload::TaskState state, std::uint8_t filter);
// The tasks the filter keeps, in list order (0 all, 1 in progress, 2 done, 3 failed).
UploadList filter_uploads(const UploadList& tasks, std::uint8_t filter);
FilterCounts upload_filter_counts(const UploadList& tasks);

std::string uploads_subtitle(const Strings& s, std::uint64_t running, double speed);

namespace upload_action {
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
}  // namespace upload_action
using UploadRowAction =
    std::variant<upload_action::Pause, upload_action::Resume, upload_action::Remove, upload_action::CopyText>;

// Applies the actions in the order they were collected and empties the list.
void apply_upload_actions(ClientApp& app, std::vector<UploadRowAction>& actions);

// A task's values as one row shows them, read once per frame.
struct UploadRowView {
  std::uint64_t uid = 0;
  std::string name;
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::uint64_t sent = 0;
  upload::TaskState state = upload::TaskState::Queued;
  double speed = 0.0;
  std::string message;
  std::optional<std::string> link;
  std::string destination;
};
UploadRowView read_upload_row(const upload::UploadTask& task);

float upload_fraction(const UploadRowView& row);
std::string upload_rate_text(const UploadRowView& row);
// The text beside the chip: the link, the message, or (Muted) the destination.
ToneText upload_status_text(const UploadRowView& row);

// The buttons of a row, from the right edge leftwards.
enum class UploadButton : std::uint8_t { Remove, Pause, Resume, OpenLink, CopyLink };
std::vector<UploadButton> upload_row_buttons(const UploadRowView& row);

// The links of every finished upload, one per line, in list order (empty: none).
std::string all_links_text(const upload::UploadManager& uploads);

// The drop zone's pickers: what was picked is queued; a cancelled picker does nothing.
void add_files_from_picker(ClientApp& app);
void add_folders_from_picker(ClientApp& app);

// The public or private choice of new uploads, saved at once.
void set_upload_public(ClientApp& app, bool is_public);

// The destination picker's choice: nothing when it is the current destination.
void choose_upload_destination(ClientApp& app, std::optional<std::int64_t> choice);

}  // namespace mireloft::app
