/*
 * Holds the sign-in form's logic apart from its drawing: whether the password or code may be sent,
 * starting those requests, which mark the form busy and clear its error, going back from the code
 * step, and the service addresses. It also computes the card layout and its entrance curve.
 */
#include "app/login/login_form.h"

#include <algorithm>

#include "app/state/jobs.h"
#include "util/text.h"
#include "widgets/text_utils.h"

namespace mireloft::app {

bool may_send_password(const LoginForm& form) {
  // The username is trimmed both here and when sent; the password is sent exactly as typed.
  return !form.busy && !trim_unicode(form.username).empty() && !form.password.empty();
}

void send_password(AppCore& core, LoginForm& form) {
  form.busy = true;
  form.error.reset();
  core.request([api = core.api, username = trim_unicode(form.username), password = form.password] {
    return login_job(*api, username, password);
  });
}

// Only the digits count, so "12 34 56" passes with six.
bool may_send_code(const LoginForm& form) { return !form.busy && digits_only(form.code).size() >= 6; }

void send_code(AppCore& core, LoginForm& form) {
  form.busy = true;
  form.error.reset();
  // A missing challenge is sent as an empty string.
  core.request([api = core.api, challenge = form.challenge.value_or(std::string()), code = digits_only(form.code)] {
    return two_factor_job(*api, challenge, code);
  });
}

void back_to_password(LoginForm& form) {
  form.challenge.reset();
  form.code.clear();
  form.error.reset();
}

std::string register_address(const ApiClient& api) { return api.base_url() + "/register"; }

std::string forgot_password_address(const ApiClient& api) { return api.base_url() + "/forgot-password"; }

// For a window 0 to 1000 wide, the art ends at 420, and the card is min(1000 − 420 − 48, 372) =
// 372 wide, centred between 420 and 1000.
LoginLayout login_layout(float x0, float y0, float x1, float y1, bool code_form) {
  LoginLayout l;
  const float w = x1 - x0;
  l.art_right = x0 + std::clamp(0.42f * w, 360.0f, 520.0f);
  l.card_width = std::min(x1 - l.art_right - 48.0f, 372.0f);
  l.card_height = code_form ? 330.0f : 470.0f;
  l.card_left = (l.art_right + x1) * 0.5f - l.card_width * 0.5f;
  l.card_top = (y0 + y1) * 0.5f - l.card_height * 0.5f;
  return l;
}

// Cubic ease-out: p = 0.5 gives e = 0.875 and a 2-point offset; p at 1 or above gives 1 and 0.
CardEntrance card_entrance(float p) {
  const float k = 1.0f - std::clamp(p, 0.0f, 1.0f);
  const float e = 1.0f - k * k * k;
  return CardEntrance{e, 16.0f * (1.0f - e)};
}

void retry_connection(AppCore& core) {
  core.screen = Screen::connecting();
  core.refresh_account();
}

}  // namespace mireloft::app
