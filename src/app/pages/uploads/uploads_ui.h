#pragma once

// The Uploads page: the drop card with the destination row, the filter and the
// task rows; and the destination picker shared with the Remote upload page.

#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/pages/uploads/uploads_page.h"

namespace mireloft::app {

// The whole page; `files_hovering`: files are being dragged over the window.
void uploads_page_ui(ClientApp& app, bool files_hovering);
// One task's row; its buttons append to `actions`.
void upload_row_ui(ClientApp& app, const upload::UploadTask& task, std::vector<UploadRowAction>& actions);
// The destination picker (a 230 wide combo box named by `id`).
void folder_picker_popup(ClientApp& app, std::string_view id);

}  // namespace mireloft::app
