#pragma once

// The sign-in form's state, and the decisions of the sign-in, second-factor and
// connecting screens apart from their drawing: when a form may be sent, what is
// sent, and the screen's geometry.

#include <optional>
#include <string>
#include <string_view>

#include "app/state/core.h"

namespace mireloft::app {

struct LoginForm {
  std::string username;
  std::string password;
  std::string code;
  std::optional<std::string> challenge;
  std::optional<std::string> error;
  bool busy = false;
  bool password_shown = false;
};

// The password form may be sent: no request in flight, a user name with more than
// white space, and a password (never trimmed: one space is a password).
bool may_send_password(const LoginForm& form);
// Starts the sign-in request with the trimmed user name; the fields keep their texts.
void send_password(AppCore& core, LoginForm& form);

// The code form may be sent: no request in flight and at least six digits typed
// (the code as sent is every ASCII digit of the field, in order).
bool may_send_code(const LoginForm& form);
// Starts the second-factor request with the challenge and the code's digits.
void send_code(AppCore& core, LoginForm& form);
// Back from the code form to the password form; a request in flight keeps running.
void back_to_password(LoginForm& form);

// The web pages of the service behind the forms' links.
std::string register_address(const ApiClient& api);
std::string forgot_password_address(const ApiClient& api);

// Where the sign-in screen puts its parts in a panel from x0 to x1 (y0 to y1).
struct LoginLayout {
  float art_right = 0.0f;    // the art panel runs from x0 to here
  float card_width = 0.0f;   // the form card's width
  float card_left = 0.0f;    // centred in the space right of the art panel
  float card_top = 0.0f;     // centred vertically
  float card_height = 0.0f;  // 470 for the password form, 330 for the code form
};
LoginLayout login_layout(float x0, float y0, float x1, float y1, bool code_form);

// The card's entrance: its opacity and how far below its place it is drawn, at a
// linear progress p of 0..1.
struct CardEntrance {
  float opacity = 1.0f;
  float drop = 0.0f;
};
CardEntrance card_entrance(float p);

// Retry on the connecting screen: back to the spinner and a new account request.
void retry_connection(AppCore& core);

}  // namespace mireloft::app
