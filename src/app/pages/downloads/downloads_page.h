#pragma once

// What the Downloads page computes and does, apart from drawing it: the links of
// the link box and the request that reads them, the download folder, the texts and
// buttons of a row, and the actions its buttons collect. The list itself (filter,
// counts, the common row actions) is the transfer lists' shared code.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/pages/downloads/downloads_view.h"
#include "app/pages/transfers/transfer_list.h"
#include "app/state/core.h"
#include "download/task.h"

namespace mireloft::app {

using DownloadList = std::vector<std::shared_ptr<download::DownloadTask>>;

// The links of the box: split at tabs, line ends, spaces and commas, empty pieces
// dropped, in order (a link given twice is kept twice).
std::vector<std::string> split_links(std::string_view text);
// True when the box holds anything but white space (the start button's condition,
// together with the page not being busy).
bool has_link_text(std::string_view text);

// The header's subtitle.
std::string downloads_subtitle(const Strings& s, std::uint64_t running, double speed);

// What a row asks for beyond the actions every transfer row has.
namespace download_action {
// The password typed for a task that needs one.
struct Unlock {
  std::string password;
  std::uint64_t uid = 0;
  bool operator==(const Unlock&) const = default;
};
}  // namespace download_action
using DownloadRowAction = std::variant<transfer_action::Pause, transfer_action::Resume, transfer_action::Remove,
                                       transfer_action::CopyText, download_action::Unlock>;

// Applies the actions in the order they were collected and empties the list.
void apply_download_actions(AppCore& core, DownloadsView& view, std::vector<DownloadRowAction>& actions);

// A task's values as one row shows them, read once per frame (the guarded part
// under one short lock).
struct DownloadRowView {
  std::uint64_t uid = 0;
  std::string file_id;
  std::string name;
  std::string rel_dir;
  std::filesystem::path dest;
  download::TaskState state = download::TaskState::Queued;
  std::uint64_t size = 0;
  std::uint64_t done = 0;
  std::size_t connections = 0;
  double speed = 0.0;
  std::string message;
  std::optional<std::filesystem::path> final_path;
  std::optional<std::filesystem::path> run_folder;  // where a run writes the file
};
DownloadRowView read_download_row(download::DownloadTask& task);

// The row's fraction: done / size capped at 1; for an unknown size 1 when done, else 0.
float download_fraction(const DownloadRowView& row);
// The figures right of the percentage (while running, with the live connections).
std::string download_rate_text(const DownloadRowView& row);
// The text beside the state chip: the task's message, or its size and folder.
ToneText download_status_text(const DownloadRowView& row);
// The file's local path (the name's tooltip): where it went once finished, else where
// its run writes it, else where it is to go.
std::filesystem::path download_local_path(const DownloadRowView& row);

// The buttons of a row, from the right edge leftwards: the common ones, then for a
// finished download Copy link, and Show in folder and Open file once it is on disk.
std::vector<RowButton> download_row_buttons(const DownloadRowView& row);

// The link box's requests, carried out after its row was drawn.
// Start: reads the box's links and starts the add; false when there was none.
bool start_adding_links(AppCore& core, DownloadsView& view);
// The request that reads links into the download folder.
void request_add_links(AppCore& core, std::vector<std::string> links);
// Asks for a new download folder; a picked folder is stored and saved at once.
void choose_download_folder(AppCore& core);
// Creates the download folder when missing and opens it.
void open_download_folder(AppCore& core);

}  // namespace mireloft::app
