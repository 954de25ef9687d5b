// The log-in screen's outlets on a 320 x 568 screen without a navigation bar: the app's name,
// the two fields, the round log-in button, the forgot-password link and the safety tip.
#include "account/login/LoginViewController.h"
#include "account/login/PasswordScreens.h"
#include "app/store/Tools.h"
#include "kit/ui/Font.h"

namespace {

// The fields that passwordscreens makes share this left edge and width; keyboadWillShow also moves
// the name field to x 35 with width 250.
constexpr double kFieldX = 35;
constexpr double kFieldWidth = 250;

}  // namespace

// viewDidLoad calls this before it touches any outlet. All frames are absolute points on a
// 320-point-wide screen.
void LoginViewController::layoutOutlets() {
    const auto& root = view();
    root->setBackgroundColor(Tools::getColor("1e2634"));
    const kit::Color white = kit::Color::whiteColor();

    auto appName = std::make_shared<kit::Label>(kit::Rect{0, 90, 320, 50});
    appName->setFont(kit::Font::boldSystemFont(32));
    appName->setTextColor(white);
    appName->setTextAlignment(kit::TextAlignment::Center);
    appName->setText("NuBrisa");
    root->addSubview(appName);

    // The name field sits at 190 and the password field at 245. keyboadWillShow compares the name
    // field's y to decide whether to move it.
    userName = passwordscreens::makeField(190, false);
    userName->setKeyboardType(kit::KeyboardType::NumberPad);
    root->addSubview(userName);
    passWord = passwordscreens::makeField(245, true);
    passWord->setReturnKeyType(kit::ReturnKeyType::Done);
    root->addSubview(passWord);

    // The button is 66 high; viewDidLoad gives it a corner radius of 33, half the height, which
    // makes its ends round.
    loginBtn = std::make_shared<kit::Button>(kit::Rect{kFieldX, 315, kFieldWidth, 66});
    loginBtn->setBackgroundColor(Tools::getColor("556fb5"));
    loginBtn->setTitle("登录");
    loginBtn->setTitleColor(white);
    loginBtn->titleLabel()->setFont(kit::Font::systemFont(20));
    loginBtn->layer()->setBorderColor(white);
    // The target is weak, so a tap after the controller is gone does nothing.
    loginBtn->addTarget(weakFactory_.getWeakPtr(), &LoginViewController::loginAction,
                        kit::ControlEvent::TouchUpInside);
    root->addSubview(loginBtn);

    // Only the colour and font are set here; viewDidLoad sets the localized title.
    forgotPassword = std::make_shared<kit::Button>(kit::Rect{165, 395, 120, 30});
    forgotPassword->setTitleColor(Tools::getColor("a6a6a6"));
    forgotPassword->titleLabel()->setFont(kit::Font::systemFont(14));
    forgotPassword->addTarget(weakFactory_.getWeakPtr(), &LoginViewController::forgetPassWord,
                              kit::ControlEvent::TouchUpInside);
    root->addSubview(forgotPassword);

    safetyTips = std::make_shared<kit::Label>(kit::Rect{20, 500, 280, 40});
    safetyTips->setFont(kit::Font::systemFont(12));
    safetyTips->setTextColor(Tools::getColor("a6a6a6"));
    safetyTips->setTextAlignment(kit::TextAlignment::Center);
    // The localized tip set in viewDidLoad may wrap onto two lines.
    safetyTips->setNumberOfLines(2);
    root->addSubview(safetyTips);
}
