/*
 * Builds what the account screens share: the bar's left item (a back or menu button in a clear
 * holder), title and empty right item, the dark bar, form fields and buttons in one style, a
 * reply's message text, and where a toast goes. installBar and installMenuBar differ only in the
 * button and its holder's height; both then go through setTitleAndEmptyRight.
 */
#include "account/login/PasswordScreens.h"

#include "app/store/Tools.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/Screen.h"
#include "kit/ui/SideMenuController.h"

namespace passwordscreens {

namespace {

// The left item: `button` in a clear holder of `holderFrame`.
void setLeftItem(kit::ViewController& screen, const kit::Rect& holderFrame,
                 std::shared_ptr<kit::Button> button) {
    auto holder = std::make_shared<kit::View>(holderFrame);
    holder->setBackgroundColor(kit::Color::clear());
    holder->addSubview(std::move(button));
    screen.navigationItem().setLeftBarButtonItem(std::make_shared<kit::BarButtonItem>(holder));
}

// The title, then an empty right item, so that no right-menu button shows.
void setTitleAndEmptyRight(kit::ViewController& screen, const std::string& title) {
    Tools::setDisplayCustomTitleText_Navc(title, screen);
    auto right = std::make_shared<kit::View>(kit::Rect{0, 0, 88, 44});
    right->setBackgroundColor(kit::Color::clear());
    screen.navigationItem().setRightBarButtonItem(std::make_shared<kit::BarButtonItem>(right));
}

}  // namespace

void installBar(kit::ViewController& screen, const std::string& title,
                std::function<void()> back) {
    auto button = std::make_shared<kit::Button>(kit::Rect{0, 0, 40, 44});
    button->setImage(kit::Image::named("返回按钮.png"));
    // `back` is moved into the action, so the button keeps the only copy of it for as long as the
    // button lives.
    button->addAction([back = std::move(back)](kit::Control&) { back(); },
                      kit::ControlEvent::TouchUpInside);
    setLeftItem(screen, {0, 0, 88, 44}, std::move(button));
    setTitleAndEmptyRight(screen, title);
}

void installMenuBar(kit::ViewController& screen, const std::string& title) {
    auto button = std::make_shared<kit::Button>(kit::Rect{0, 0, 30, 30});
    button->setImage(kit::Image::named("菜单"));
    button->addAction(
        [](kit::Control&) {
            // The container is looked up at each tap, not when the bar is installed; with no
            // shared container a tap does nothing.
            if (auto container = kit::SideMenuController::shared()) container->toggleLeftMenu();
        },
        kit::ControlEvent::TouchUpInside);
    setLeftItem(screen, {0, 0, 88, 30}, std::move(button));
    setTitleAndEmptyRight(screen, title);
}

void showDarkBar(kit::ViewController& screen) {
    // A screen outside a navigation controller only gets the light status bar.
    if (auto navigation = screen.navigationController()) {
        navigation->setNavigationBarHidden(false);
        navigation->navigationBar()->setBarTintColor(kit::Color::black());
        navigation->navigationBar()->setTintColor(kit::Color::whiteColor());
    }
    kit::Screen::setStatusBarStyle(kit::StatusBarStyle::LightContent);
}

std::shared_ptr<TWTextField> makeField(double y, bool secure) {
    // An x of 35 and a width of 250 leave 35 on each side of a 320-wide screen. A caller wanting
    // another width sets the frame again afterwards, as the code field does with 150.
    auto field = std::make_shared<TWTextField>(kit::Rect{35, y, 250, 35});
    field->setFont(kit::Font::systemFont(16));
    field->setTextColor(kit::Color::whiteColor());
    field->setBorderStyle(kit::TextBorderStyle::Line);
    field->setSecureTextEntry(secure);
    return field;
}

std::shared_ptr<kit::Button> makeButton(const kit::Rect& frame) {
    auto button = std::make_shared<kit::Button>(frame);
    button->setBackgroundColor(Tools::getColor("556fb5"));
    button->setTitleColor(kit::Color::whiteColor());
    button->titleLabel()->setFont(kit::Font::systemFont(16));
    return button;
}

std::string replyMessage(const kit::Value& json) {
    const kit::Value* message = kit::lookup(json, "message");
    // A missing "message" gives an empty string, which matches neither "1" nor "2", so callers
    // treat it as a failure.
    return message ? kit::describe(*message) : std::string();
}

std::shared_ptr<kit::View> toastHost(kit::ViewController& screen) {
    if (auto navigation = screen.navigationController()) return navigation->view();
    // This view is used only when there is no navigation controller, and then backButton pops
    // nothing either.
    return screen.view();
}

}  // namespace passwordscreens
