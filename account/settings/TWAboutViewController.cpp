/*
 * Builds the about page. viewDidLoad first creates three centred labels in layoutOutlets and
 * installs the back bar. It then fills the name from the bundle's info dictionary and both version
 * labels from Verlo's installed version. viewWillAppear reapplies the dark bar each time the page
 * shows.
 */
#include "account/settings/TWAboutViewController.h"

#include "account/login/PasswordScreens.h"
#include "account/settings/Verlo.h"
#include "app/Localization.h"
#include "app/store/Tools.h"
#include "kit/store/Bundle.h"
#include "kit/ui/Font.h"
#include "kit/ui/NavigationController.h"

namespace {

// Shared by the three labels, so they differ only in frame, font and colour, and each is centred
// horizontally within its frame.
std::shared_ptr<kit::Label> makeCentredLabel(const kit::Rect& frame, const kit::Font& font,
                                             kit::Color colour) {
    auto label = std::make_shared<kit::Label>(frame);
    label->setFont(font);
    label->setTextColor(colour);
    label->setTextAlignment(kit::TextAlignment::Center);
    return label;
}

}  // namespace

TWAboutViewController::TWAboutViewController() = default;
TWAboutViewController::~TWAboutViewController() = default;

// The name and the version in the middle of the screen, the current version near the bottom.
void TWAboutViewController::layoutOutlets() {
    const auto& root = view();
    root->setBackgroundColor(Tools::getColor("f0f0f0"));
    // The frames are fixed points for a 320-wide screen: 20 + 280 + 20 fills the width, and the
    // name's top 180 plus height 34 leaves 4 points before the version at 218.
    appName = makeCentredLabel({20, 180, 280, 34}, kit::Font::boldSystemFont(26),
                               Tools::getColor("556fb5"));
    appVersion = makeCentredLabel({20, 218, 280, 24}, kit::Font::systemFont(17),
                                  Tools::getColor("333333"));
    currentAppVersion = makeCentredLabel({20, 500, 280, 20}, kit::Font::systemFont(14),
                                         Tools::getColor("808080"));
    root->addSubview(appName);
    root->addSubview(appVersion);
    root->addSubview(currentAppVersion);
}

void TWAboutViewController::viewDidLoad() {
    layoutOutlets();
    // The bar's callback holds only a weak pointer, so a tap that arrives after the controller is
    // destroyed does nothing.
    auto weak = weakFactory_.getWeakPtr();
    passwordscreens::installBar(*this, NBLocalizedString("aboutUs"), [weak] {
        if (auto self = weak.lock()) self->backButton();
    });
    const kit::Value& info = kit::Bundle::main().infoDictionary();
    appName->setText(kit::describeKey(info, "CFBundleName"));
    // Read once and used for both labels, so they always agree; an empty version shows as just
    // "V".
    const std::string version = Verlo::installedVersion();
    appVersion->setText("V" + version);
    currentAppVersion->setText("当前版本:V" + version);
}

void TWAboutViewController::viewWillAppear(kit::Animated animated) {
    kit::ViewController::viewWillAppear(animated);
    passwordscreens::showDarkBar(*this);
}

void TWAboutViewController::backButton() {
    if (auto navigation = navigationController()) navigation->popViewController(kit::Animated::Yes);
}
