#pragma once

#include "app/app.h"

namespace mireloft::app {

// The sign-in screen: the art panel and the password or second-factor card.
void login_screen_ui(ClientApp& app);

}  // namespace mireloft::app
