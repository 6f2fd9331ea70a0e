#pragma once

// The Uploads page: the drop card with the destination row, the filter and the
// task rows; and the destination picker shared with the Remote upload page.

#include <string_view>
#include <vector>

#include "app/pages/uploads/uploads_page.h"
#include "app/state/aggregates.h"

namespace mireloft::app {

// The whole page, from the frame's reading of the upload list (without one, the list
// is read here); `files_hovering`: files are being dragged over the window.
void uploads_page_ui(AppCore& core, UploadsView& view, bool files_hovering, const UploadSnapshot& uploads);
void uploads_page_ui(AppCore& core, UploadsView& view, bool files_hovering);
// One task's row; its buttons append to `actions`.
void upload_row_ui(AppCore& core, const upload::UploadTask& task, std::vector<TransferRowAction>& actions);
// The destination picker (a 230 wide combo box named by `id`, `height` high, to match
// the controls of its row).
void folder_picker_popup(const AppCore& core, UploadsView& view, std::string_view id, float height);

}  // namespace mireloft::app
