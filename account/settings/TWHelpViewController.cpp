/*
 * Shows the bundled page fw.html in a web view below the navigation bar. viewDidLoad creates the
 * web view, installs the back bar and then reads the file. Only a file that is found, read and
 * valid UTF-8 has its text and path handed to the web view; otherwise empty strings are loaded and
 * the page is blank.
 */
#include "account/settings/TWHelpViewController.h"

#include <string>
#include <system_error>

#include "account/login/PasswordScreens.h"
#include "app/Localization.h"
#include "kit/core/Log.h"
#include "kit/core/Utf8.h"
#include "kit/store/Bundle.h"
#include "kit/store/Files.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"

namespace {

// Under the navigation bar of a 320 x 568 screen.
constexpr kit::Rect kWebViewFrame{0, 64, kit::Screen::kWidth, kit::Screen::kHeight - 64};

}  // namespace

TWHelpViewController::TWHelpViewController() = default;
TWHelpViewController::~TWHelpViewController() = default;

void TWHelpViewController::layoutOutlets() {
    view()->setBackgroundColor(kit::Color::whiteColor());
    myWebView = std::make_shared<kit::WebView>(kWebViewFrame);
    myWebView->setBackgroundColor(kit::Color::whiteColor());
    view()->addSubview(myWebView);
}

void TWHelpViewController::viewDidLoad() {
    layoutOutlets();
    auto weak = weakFactory_.getWeakPtr();
    passwordscreens::installBar(*this, NBLocalizedString("helpCenter"), [weak] {
        if (auto self = weak.lock()) self->backButton();
    });

    // Both start empty and stay so on every failure path, so the load below always runs, with
    // empty text when the file is missing, unreadable or not UTF-8.
    std::string html;
    std::string base;
    if (auto path = kit::Bundle::main().pathForResource("fw", "html")) {
        std::error_code error;
        if (auto bytes = kit::Files::readAll(*path, error)) {
            std::string text(bytes->begin(), bytes->end());
            if (kit::isValidUtf8(text)) {
                html = std::move(text);
                // The file's own path goes with the text as the base passed to loadHTMLString.
                base = path->string();
            } else {
                kit::log("帮助页面不是 UTF-8 文本");
            }
        }
    }
    myWebView->loadHTMLString(std::move(html), std::move(base));
}

void TWHelpViewController::viewWillAppear(kit::Animated animated) {
    kit::ViewController::viewWillAppear(animated);
    passwordscreens::showDarkBar(*this);
}

void TWHelpViewController::backButton() {
    if (auto navigation = navigationController()) navigation->popViewController(kit::Animated::Yes);
}
