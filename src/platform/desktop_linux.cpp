#include "platform/desktop.h"

#include "platform/system.h"

namespace mireloft::platform {

PickerResult pick_files() { return PickerResult{{}, true}; }
PickerResult pick_folders() { return PickerResult{{}, true}; }
PickerResult pick_folder(const std::optional<std::filesystem::path>&) { return PickerResult{{}, true}; }

bool show_in_file_manager(const std::filesystem::path& file) {
  return open_with_default_handler(file.parent_path().string());
}

}  // namespace mireloft::platform
