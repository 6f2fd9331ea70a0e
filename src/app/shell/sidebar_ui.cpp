#include "app/shell/sidebar_ui.h"

#include "widgets/surfaces.h"

namespace mireloft::app {

void sidebar_ui(ClientApp& app) { page_header("Mireloft", app.strings->app_tagline); }

}  // namespace mireloft::app
