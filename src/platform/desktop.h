#pragma once

// The desktop's own dialogs and file manager: modal file and folder pickers and
// showing a file in its folder. Each is started without a shell; failures are
// values, never exceptions.
//
// Pickers use the desktop portal's file chooser on the session bus when one
// answers there, else zenity; with neither, the result says that no picker exists.
// Each blocks its caller until the user closes it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mireloft::platform {

// What a picker gave: the chosen paths (empty when cancelled), or that no picker
// could be shown on this desktop.
struct PickerResult {
  std::vector<std::filesystem::path> paths;
  bool unavailable = false;
};

// The window a picker belongs to: the picker is modal to it. 0: no window.
struct PickerParent {
  std::uint64_t x11_window = 0;
};

// Several files.
PickerResult pick_files(const PickerParent& parent = {});
// Several folders.
PickerResult pick_folders(const PickerParent& parent = {});
// One folder, starting in `start` (none: the picker's own start).
PickerResult pick_folder(const std::optional<std::filesystem::path>& start, const PickerParent& parent = {});

// Shows the file selected in the desktop's file manager, else opens its folder.
// Does not wait for the file manager, but asks the session bus which one answers
// (each question up to 2 s): call it off the GUI thread. False when nothing could be
// started.
bool show_in_file_manager(const std::filesystem::path& file);

// The paths in a picker's output: exactly the final line end is dropped; with
// `several`, the rest is split at line ends (empty pieces left out); otherwise it
// is one path. Paths are taken as they stand, spaces included.
std::vector<std::filesystem::path> picker_output_paths(std::string_view output, bool several);

// Whether a zenity of `version` (its --version text) takes --modal and --attach: the
// GTK 3 releases from 3.10 on.
bool zenity_takes_parent(std::string_view version);

// A local path as a file:// address, every byte outside the unreserved set and
// "/" percent-encoded.
std::string file_uri(const std::filesystem::path& path);

}  // namespace mireloft::platform
