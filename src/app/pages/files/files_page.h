#pragma once

// The My files page's own logic, apart from its drawing: the listing requests, the
// actions its list, header and selection bar produce and how they apply, the
// navigation, the selection's data, the name dialog's rules and the paging
// arithmetic.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/pages/files/files_view.h"
#include "app/pages/uploads/uploads_view.h"
#include "app/state/core.h"

namespace mireloft::app {

// One pending action of the page, collected while the list is drawn and applied
// after it.
namespace files_action {
struct OpenFolder {
  std::int64_t id = 0;
};
struct Download {
  std::vector<Entry> entries;
};
struct CopyLinks {
  std::string text;
};
struct Dialog {
  FilesDialog dialog;
};
struct Restore {
  std::vector<std::int64_t> ids;
};
struct SetSelected {
  std::int64_t id = 0;
  bool selected = false;
};
struct SelectAll {
  bool selected = false;
};
}  // namespace files_action
using FilesAction =
    std::variant<files_action::OpenFolder, files_action::Download, files_action::CopyLinks, files_action::Dialog,
                 files_action::Restore, files_action::SetSelected, files_action::SelectAll>;

void apply_files_action(AppCore& core, FilesView& view, FilesAction action);
void apply_files_actions(AppCore& core, FilesView& view, std::vector<FilesAction>& actions);

// ---- listings

// Starts a listing of the page's folder, search, page and view (the latest request
// is the only one whose answer counts).
void load_files(AppCore& core, FilesView& view);
// Shows a folder (none: the root) from its first page, without search or selection;
// the root's crumbs go at once, a folder's stay until its answer brings new ones.
void open_folder(AppCore& core, FilesView& view, std::optional<std::int64_t> folder);
// Downloads the selected entries: files are queued at once, folders through the
// service, with one notice for the whole selection.
void download_selected(AppCore& core, const std::vector<Entry>& entries);

// ---- navigation (each ends with a new listing)

// The root crumb: no folder, crumbs emptied.
void files_open_root(AppCore& core, FilesView& view);
// A crumb, a folder name or a double-click on a folder row.
void files_open_folder(AppCore& core, FilesView& view, std::int64_t id);
// The Trash button (true) and "Back to my files" (false). The rows of the other
// view are dropped at once, so none of them shows with this view's buttons while
// the answer is on its way.
void files_set_trash(AppCore& core, FilesView& view, bool trash);
// A search with the text of the search field.
void files_start_search(AppCore& core, FilesView& view);
void files_refresh(AppCore& core, FilesView& view);
void files_next_page(AppCore& core, FilesView& view);
void files_previous_page(AppCore& core, FilesView& view);

// True when the search field's state in this frame starts a search: it lost the
// focus with Enter pressed, or an edit left it empty.
bool search_starts(bool lost_focus, bool enter, bool changed, bool now_empty);

// A listing that came back empty for a page past the last one (the last items of
// that page were deleted, or the folder shrank elsewhere) moves to the last page
// that exists and lists again. True when it did.
bool settle_files_page(AppCore& core, FilesView& view);

// "Upload here": files chosen in the desktop's chooser go to the open folder.
void upload_into_open_folder(AppCore& core, const FilesView& view, UploadsView& uploads);

// ---- derived values

// ceil(total / per_page), a per_page of 0 counted as 1.
std::uint64_t files_page_count(std::uint64_t total, std::uint64_t per_page);
// The listing has entries, something is selected and every listed entry is.
bool files_all_selected(const FilesView& view);
// The page's title: "Trash" in the trash, else the last crumb, else "My Files".
std::string files_title(const FilesView& view, const Strings& strings);
// The date column of a row: the first 10 characters of createdAt (purgeAt in the trash).
std::string files_date_text(const Entry& entry, bool trash);

// The entry as the service gave it for a shown row's entry: the real name for the
// requests, where the row shows a cut copy.
Entry service_entry(const FilesView& view, const Entry& shown);

// The web link of one item: "{base}/{id}/folder" or "{base}/{id}/file".
std::string entry_link(const ApiClient& api, const Entry& entry);
// The members of `selected` in ascending order.
std::vector<std::int64_t> selected_ids(const FilesView& view);
// The listed entries that are selected, in listing order.
std::vector<Entry> selected_entries(const FilesView& view);
// Their links in listing order, one a line, without a line feed after the last.
std::string selected_links(const ApiClient& api, const FilesView& view);

// ---- the name dialog

// The most of a name the rename field opens with, in bytes: far more than any file
// system takes in a name, and little enough to be edited in every frame.
inline constexpr std::size_t kRenameFieldBytes = 16 * 1024;
// The rename dialog of an entry as the service gave it. Its field opens with the
// entry's whole name, or, for a name longer than kRenameFieldBytes, with its start
// cut with an ellipsis, kept in `opened_cut`.
dialog::Rename rename_dialog(Entry entry);

// The confirm button is enabled: a name that is not blank, or a delete.
bool dialog_can_confirm(const FilesDialog& dialog);
// The name a rename sends: trimmed, and for a file with an extension, that
// extension cut from the end when typed (compared in lower case).
std::string rename_target_name(const Entry& entry, std::string_view typed);
// True when a rename whose field opened cut would send text of that cut: the name
// it would send, or the field it comes from, holds any third of the opened text
// (without its ellipsis), and so any run of two thirds of it or more. Whatever is
// typed before or after the cut text, blanks, the extension, and whether the
// ellipsis was taken out, the start of a name is never sent as the whole name; a
// new name is one typed in place of the cut text. False for a field that opened with
// the whole name.
bool rename_keeps_cut_text(const dialog::Rename& rename);
// Starts the dialog's work. A delete empties the selection first and makes the
// uploads look their folders up again, since a deleted folder's id must not be
// used for new uploads. A rename that would send text of the cut name its field
// opened with sends nothing: a name is never sent back cut.
void confirm_files_dialog(AppCore& core, FilesView& view, const FilesDialog& dialog);

// ---- the double-click that opened a folder

// How long after a folder was opened by a click or a double-click further
// folder-opening clicks are ignored: the second click of a double-click (and its
// release) must not also open a folder of the new listing under the pointer.
double folder_open_quiet_seconds(double double_click_seconds);
// True when a folder-opening click at `now` counts, the last folder having been
// opened at `opened_at` (none: not yet).
bool folder_open_allowed(std::optional<double> opened_at, double now, double double_click_seconds);

}  // namespace mireloft::app
