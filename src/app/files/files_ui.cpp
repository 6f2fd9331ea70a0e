/*
 * Draws the My files page as its tab title header with an empty subtitle.
 */
#include "app/files/files_ui.h"

#include "widgets/surfaces.h"

namespace mireloft::app {

void files_page_ui(ClientApp& app) { page_header(app.strings->tab_files, ""); }

}  // namespace mireloft::app
