/*
 * Checks the login form: when a password or a code may be sent, and what going back to the
 * password step keeps. Also covers the art panel and card geometry, the card's entrance easing,
 * and the account links built on the service address. The last tests check what the sends put in
 * their requests and that a retry asks the service again.
 */
#include "app/login/login_form.h"

#include <gtest/gtest.h>

#include "app/support/app_fixture.h"
#include "widgets/text_utils.h"

namespace mireloft::app {
namespace {

// The name counts only after its whitespace is trimmed, so blank names fail and padded ones pass.
// Any password character passes, even a single space, and busy blocks sending.
TEST(LoginForm, PasswordFormMaySendOnlyWithANameAndAPassword) {
  struct Case {
    const char* username;
    const char* password;
    bool busy;
    bool may;
  };
  const Case cases[] = {
      {"alice", "pw", false, true},       {"", "pw", false, false},    {"   ", "pw", false, false},
      {"\t alice \n", "pw", false, true}, {"alice", "", false, false}, {"alice", " ", false, true},
      {"alice", "pw", true, false},
  };
  for (const Case& c : cases) {
    LoginForm form;
    form.username = c.username;
    form.password = c.password;
    form.busy = c.busy;
    EXPECT_EQ(may_send_password(form), c.may) << "'" << c.username << "' / '" << c.password << "' busy " << c.busy;
  }
}

// digits_only keeps only ASCII digits, dropping spaces, letters and dashes. At least six must
// remain, so 5 fails and 7 passes, and a busy form may never send.
TEST(LoginForm, CodeIsItsDigitsAndNeedsSixOfThem) {
  struct Case {
    const char* code;
    const char* digits;
    bool may;
  };
  const Case cases[] = {
      {"123 456", "123456", true}, {"12345", "12345", false},         {"1234567", "1234567", true},
      {"12a34-5", "12345", false}, {" 1 2 3 4 5 6 ", "123456", true}, {"", "", false},
      {"１２３４５６", "", false},  // full-width digits are not ASCII digits
  };
  for (const Case& c : cases) {
    LoginForm form;
    form.code = c.code;
    EXPECT_EQ(digits_only(form.code), c.digits) << c.code;
    EXPECT_EQ(may_send_code(form), c.may) << c.code;
    form.busy = true;
    EXPECT_FALSE(may_send_code(form)) << c.code;
  }
}

// Going back clears the challenge, code and error but leaves the name, password and busy flag as
// they were.
TEST(LoginForm, BackDropsTheChallengeCodeAndErrorButKeepsTheRest) {
  LoginForm form;
  form.username = "bob";
  form.password = "pw";
  form.code = "12";
  form.challenge = "c-1";
  form.error = "Invalid code";
  form.busy = true;
  back_to_password(form);
  EXPECT_FALSE(form.challenge);
  EXPECT_TRUE(form.code.empty());
  EXPECT_FALSE(form.error);
  EXPECT_EQ(form.username, "bob");
  EXPECT_EQ(form.password, "pw");
  EXPECT_TRUE(form.busy);
}

TEST(LoginForm, ArtPanelAndCardGeometry) {
  struct Case {
    float width;
    float art;
    float card;
  };
  // 42 % of the width within 360..520; the card at most 372 and 48 narrower than the rest.
  const Case cases[] = {
      {1000.0f, 420.0f, 372.0f}, {800.0f, 360.0f, 372.0f}, {1280.0f, 520.0f, 372.0f}, {700.0f, 360.0f, 292.0f}};
  for (const Case& c : cases) {
    // At width 1000 the art is 0.42 × 1000 = 420 and the card is min(372, 1000 − 420 − 48) = 372.
    // At 700 the art rises from 294 to 360 and the card is 700 − 360 − 48 = 292. A 640 height puts
    // the card's middle at 320.
    const LoginLayout l = login_layout(0.0f, 0.0f, c.width, 640.0f, false);
    EXPECT_FLOAT_EQ(l.art_right, c.art) << c.width;
    EXPECT_FLOAT_EQ(l.card_width, c.card) << c.width;
    EXPECT_FLOAT_EQ(l.card_left + l.card_width * 0.5f, (c.art + c.width) * 0.5f) << c.width;
    EXPECT_FLOAT_EQ(l.card_height, 470.0f);
    EXPECT_FLOAT_EQ(l.card_top, 320.0f - 235.0f);
  }
  // The arguments are edges. A frame from (100, 50) to (1100, 690) is 1000 wide, so the art ends
  // at 100 + 420 = 520, and the 330-tall code card centres on (50 + 690) / 2 = 370.
  const LoginLayout code = login_layout(100.0f, 50.0f, 1100.0f, 690.0f, true);
  EXPECT_FLOAT_EQ(code.art_right, 520.0f);
  EXPECT_FLOAT_EQ(code.card_height, 330.0f);
  EXPECT_FLOAT_EQ(code.card_top, 370.0f - 165.0f);
}

// Opacity is 1 − (1 − t)³ and the drop is 16 × (1 − t)³. At t = 0.5 that gives 0.875 and 2, and
// past t = 1 the card stays fully opaque.
TEST(LoginForm, CardEntranceEasesOutOverItsRun) {
  EXPECT_FLOAT_EQ(card_entrance(0.0f).opacity, 0.0f);
  EXPECT_FLOAT_EQ(card_entrance(0.0f).drop, 16.0f);
  EXPECT_FLOAT_EQ(card_entrance(0.5f).opacity, 0.875f);
  EXPECT_FLOAT_EQ(card_entrance(0.5f).drop, 2.0f);
  EXPECT_FLOAT_EQ(card_entrance(1.0f).opacity, 1.0f);
  EXPECT_FLOAT_EQ(card_entrance(1.0f).drop, 0.0f);
  EXPECT_FLOAT_EQ(card_entrance(3.0f).opacity, 1.0f);
}

TEST(LoginForm, LinksAreBuiltOnTheServiceAddress) {
  fakes::AppFixture world(fakes::inline_jobs());
  const std::string base = world.service.base_url();
  EXPECT_EQ(register_address(*world.app->api), base + "/register");
  EXPECT_EQ(forgot_password_address(*world.app->api), base + "/forgot-password");
}

// The login request carries the trimmed name and the untouched password, while the form keeps what
// was typed. The code request sends only the seven digits, together with the challenge.
TEST(LoginForm, SendingTrimsTheNameAndSendsTheDigits) {
  fakes::AppFixture world(fakes::inline_jobs());
  ClientApp& app = *world.app;
  app.login_form.username = "  bob ";
  app.login_form.password = " pw";
  app.login_form.error = "old";
  send_password(app, app.login_form);
  EXPECT_TRUE(app.login_form.busy);
  EXPECT_FALSE(app.login_form.error);
  EXPECT_EQ(app.login_form.username, "  bob ");
  auto logins = world.api_requests("/login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].json_body()["username"], "bob");
  EXPECT_EQ(logins[0].json_body()["password"], " pw");

  app.login_form.challenge = "c-9";
  app.login_form.code = "12 34 56 7";
  send_code(app, app.login_form);
  auto codes = world.api_requests("/login/2fa");
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].json_body()["challenge"], "c-9");
  EXPECT_EQ(codes[0].json_body()["otp"], "1234567");
  EXPECT_EQ(app.login_form.code, "12 34 56 7");
}

// Retrying replaces the connecting error with the plain connecting screen and makes one more /me
// request.
TEST(LoginForm, RetryShowsTheSpinnerAndAsksAgain) {
  fakes::AppFixture world(fakes::inline_jobs());
  ClientApp& app = *world.app;
  app.screen = Screen::connecting("Network error: refused");
  const std::size_t before = world.api_requests("/me").size();
  retry_connection(app);
  EXPECT_EQ(app.screen, Screen::connecting());
  EXPECT_EQ(world.api_requests("/me").size(), before + 1);
}

}  // namespace
}  // namespace mireloft::app
