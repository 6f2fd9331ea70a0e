/*
 * Draws the Settings branch as a page header: the settings title and its subtitle.
 */
#include "app/settings_ui.h"

#include "widgets/surfaces.h"

namespace mireloft::app {

void settings_branch_ui(ClientApp& app) { page_header(app.strings->tab_settings, app.strings->set_subtitle); }

}  // namespace mireloft::app
