/*
 * Shows a fixed notice that the network failed, on the grey pay background, under the dark bar
 * with a back button. The back closure holds only a weak pointer, so a press after the screen is
 * gone does nothing. Going back lands on the navigation stack's second screen.
 */
#include "account/pay/NetworkingfailureViewController.h"

#include "account/pay/PayScreens.h"
#include "app/store/Tools.h"
#include "kit/ui/Font.h"
#include "kit/ui/NavigationController.h"

void NetworkingfailureViewController::viewDidLoad() {
    const auto& root = view();
    payscreens::paintBackground(*root);
    noticeLabel = std::make_shared<kit::Label>(kit::Rect{20, 180, 280, 60});
    noticeLabel->setFont(kit::Font::systemFont(16));
    noticeLabel->setTextColor(Tools::getColor("808080"));
    noticeLabel->setTextAlignment(kit::TextAlignment::Center);
    noticeLabel->setNumberOfLines(0);
    noticeLabel->setText("网络连接失败，请检查网络设置后再试");
    root->addSubview(noticeLabel);
    auto weak = weakFactory_.getWeakPtr();
    payscreens::installFrame(*this, "错误提示", [weak] {
        if (auto* self = weak.get()) self->backButton();
    });
}

void NetworkingfailureViewController::viewWillAppear(kit::Animated animated) {
    kit::ViewController::viewWillAppear(animated);
    payscreens::showBar(*this);
}

void NetworkingfailureViewController::backButton() {
    auto navigation = navigationController();
    if (!navigation) return;
    const auto& stack = navigation->viewControllers();
    if (stack.size() < 2) {
        navigation->popToRootViewController(kit::Animated::Yes);
    } else {
        // For example, the stack [root, card centre, pay, this] pops back to the card centre,
        // index 1.
        navigation->popToViewController(stack[1].get(), kit::Animated::Yes);
    }
}
