/*
 * Lays out the order summary from dict, with a question and two buttons under it, and acts on the
 * buttons. "Paid" pushes the remittance details with the same dict; "not now" pops back down the
 * navigation stack. The question and both buttons are placed from the summary's bottom as
 * addSummary answers it.
 */
#include "account/pay/RemittanceViewController.h"

#include "account/login/PasswordScreens.h"
#include "account/pay/RemittanceInformationViewController.h"
#include "app/store/Tools.h"
#include "kit/ui/Font.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Storyboard.h"

void RemittanceViewController::viewDidLoad() {
    const auto& root = view();
    payscreens::paintBackground(*root);
    const double bottom = addSummary(*root, 74, true);

    // The question sits 20 below the summary; the paid button is 90 below it and the not-now
    // button 150 below it.
    auto question = std::make_shared<kit::Label>(kit::Rect{15, bottom + 20, 290, 50});
    question->setFont(kit::Font::systemFont(15));
    question->setTextColor(Tools::getColor("333333"));
    question->setNumberOfLines(0);
    question->setText("请按订单金额汇款。您是否已经完成汇款？");
    root->addSubview(question);

    auto weak = weakFactory_.getWeakPtr();
    paidButton = payscreens::addConfirmButton(*root, bottom + 90, "已汇款，填写汇款信息");
    paidButton->addTarget(weak, &RemittanceViewController::paymentHasBeen, kit::ControlEvent::TouchUpInside);
    notPayingButton = passwordscreens::makeButton({35, bottom + 150, 250, 44});
    notPayingButton->setBackgroundColor(Tools::getColor("a6a6a6"));
    notPayingButton->setTitle("暂不支付");
    notPayingButton->addTarget(weak, &RemittanceViewController::notPaying, kit::ControlEvent::TouchUpInside);
    root->addSubview(notPayingButton);

    installFrame("汇款");
    carNumberStr = payscreens::textOf(dict, "deviceName");
    fillSummary(dict);
}

void RemittanceViewController::paymentHasBeen() {
    auto details = kit::Storyboard::named("pay").instantiateAs<RemittanceInformationViewController>(
        "RemittanceInformationViewController");
    // An empty result opens nothing.
    if (!details) return;
    // dict is set before the push so the details screen's viewDidLoad can read the order.
    details->dict = dict;
    if (auto navigation = navigationController()) navigation->pushViewController(details, kit::Animated::Yes);
}

void RemittanceViewController::notPaying() {
    auto navigation = navigationController();
    if (!navigation) return;
    // The purchase started from the third screen of the stack (dashboard, service-card centre,
    // recharge centre or order list); a shorter stack goes back to its root.
    const auto& stack = navigation->viewControllers();
    // A stack of 5 pops to index 2, its third screen; a stack of 3 or fewer goes back to the root.
    if (stack.size() > 3) {
        navigation->popToViewController(stack[2].get(), kit::Animated::Yes);
    } else {
        navigation->popToRootViewController(kit::Animated::Yes);
    }
}
