#pragma once

// The sign-in screen: the art panel and the password or second-factor card.

#include "app/login/login_form.h"

namespace mireloft::app {

void login_screen_ui(AppCore& core, LoginForm& form);
// Forgets the card's entrance, so that it plays again when the screen next shows.
void reset_login_entrance();

}  // namespace mireloft::app
