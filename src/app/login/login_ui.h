#pragma once

#include "app/app.h"

namespace mireloft::app {

// The sign-in screen: the art panel and the password or second-factor card.
void login_screen_ui(ClientApp& app);
// Forgets the card's entrance, so that it plays again when the screen next shows.
void reset_login_entrance();

}  // namespace mireloft::app
