#pragma once

// What the Uploads page computes and does, apart from drawing it: queuing files and
// folders for upload, the upload destination, the texts and buttons of a row, and
// the pickers of the drop zone. The list itself (filter, counts, the row actions) is
// the transfer lists' shared code.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <span>

#include "app/pages/transfers/transfer_list.h"
#include "app/pages/uploads/uploads_view.h"
#include "app/state/core.h"
#include "upload/task.h"

namespace mireloft::app {

using UploadList = std::vector<std::shared_ptr<upload::UploadTask>>;

// Queues files and folders for upload into the destination of the page (its
// password trimmed, public as the setting says), saves the settings, notes what was
// added and skipped, and shows the Uploads page.
void enqueue_uploads(AppCore& core, UploadsView& view, const std::vector<std::filesystem::path>& paths);
// The destination of new uploads (none: the root) and its shown name, found in the
// folder tree, else among `crumbs` (the open folder's path in My files), else by id.
void set_upload_destination(const AppCore& core, UploadsView& view, std::optional<std::int64_t> destination,
                            std::span<const Crumb> crumbs = {});

std::string uploads_subtitle(const Strings& s, std::uint64_t running, double speed);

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

// The buttons of a row, from the right edge leftwards: the common ones, then for a
// finished upload with its link Open link and Copy link.
std::vector<RowButton> upload_row_buttons(const UploadRowView& row);

// The links of every finished upload, one per line, in list order (empty: none).
std::string all_links_text(const upload::UploadManager& uploads);

// The drop zone's pickers: what was picked is queued; a cancelled picker does nothing.
void add_files_from_picker(AppCore& core, UploadsView& view);
void add_folders_from_picker(AppCore& core, UploadsView& view);

// The public or private choice of new uploads, saved at once.
void set_upload_public(AppCore& core, bool is_public);

// The destination picker's choice: nothing when it is the current destination.
void choose_upload_destination(const AppCore& core, UploadsView& view, std::optional<std::int64_t> choice);

}  // namespace mireloft::app
