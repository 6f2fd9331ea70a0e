#include "app/login/connecting_ui.h"

#include "widgets/surfaces.h"

namespace mireloft::app {

void connecting_screen_ui(ClientApp& app, const std::optional<std::string>& error) {
  page_header(app.strings->connecting, error.value_or(""));
}

void draw_logo(const ClientApp&, float) {}

void logo_mark(const ClientApp&, float) {}

}  // namespace mireloft::app
