#include "app/login/login_ui.h"

#include "widgets/surfaces.h"

namespace mireloft::app {

void login_screen_ui(ClientApp& app) { page_header(app.strings->login_title, app.strings->login_subtitle); }

}  // namespace mireloft::app
