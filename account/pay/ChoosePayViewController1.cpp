#include "account/pay/ChoosePayViewController1.h"

#include "account/pay/RemittanceViewController.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Toast.h"

using payscreens::entryOf;

ChoosePayViewController1::ChoosePayViewController1() = default;

ChoosePayViewController1::~ChoosePayViewController1() {
    kit::NotificationCenter::defaultCenter().removeObserver(this);
}

void ChoosePayViewController1::layoutOutlets() {
    const auto& root = view();
    payscreens::paintBackground(*root);
    summary_ = payscreens::addSummary(*root, 74, true);
    const payscreens::Summary& summary = summary_;
    orderId = summary.orderId;
    createTime = summary.createTime;
    cardNumber = summary.cardNumber;
    cardName = summary.cardName;
    cardCount = summary.cardCount;
    amount = summary.amount;
    cardAmount = summary.cardAmount;
    rows_ = payscreens::addMethodRows(*root, summary.bottom + 10);
    choose1 = rows_[0].button;
    choose2 = rows_[1].button;
    choose3 = rows_[2].button;
    choose4 = rows_[3].button;
    chooseImage1 = rows_[0].mark;
    chooseImage2 = rows_[1].mark;
    chooseImage3 = rows_[2].mark;
    chooseImage4 = rows_[3].mark;
    for (const auto& row : rows_) {
        row.button->addTarget(weakFactory_.getWeakPtr(), &ChoosePayViewController1::chooseAction,
                              kit::ControlEvent::TouchUpInside);
    }
    okButton = payscreens::addConfirmButton(*root, 490, "确认支付");
    okButton->addTarget(weakFactory_.getWeakPtr(), &ChoosePayViewController1::uiOkButton,
                        kit::ControlEvent::TouchUpInside);
}

void ChoosePayViewController1::viewDidLoad() {
    layoutOutlets();
    auto weak = weakFactory_.getWeakPtr();
    payscreens::installFrame(*this, "订单支付", [weak] {
        if (auto* self = weak.get()) self->backButton();
    });
    chooseFlag = -1;
    carNumberStr = payscreens::textOf(dict, "deviceName");
    payscreens::fillSummary(summary_, dict);

    // The order's own method is selected as if its row had been pressed: remittance and the
    // Alipay app; the others select nothing.
    const int chargeType = kit::intValue(entryOf(dict, "chargeType"));
    if (chargeType == 4) chooseRow(payscreens::kRemittanceRow);
    if (chargeType == 3) chooseRow(payscreens::kAlipayRow);

    result = [weak](const std::string& text) {
        if (auto* self = weak.get()) self->paymentResult(text);
    };
    kit::NotificationCenter::defaultCenter().addObserver(
        this, "paySusses", {}, [weak](const kit::Notification& notification) {
            if (auto* self = weak.get()) self->paySusses(notification);
        });
}

void ChoosePayViewController1::viewWillAppear(kit::Animated animated) {
    kit::ViewController::viewWillAppear(animated);
    payscreens::showBar(*this);
}

void ChoosePayViewController1::chooseAction(kit::Control& sender) { chooseRow(sender.tag()); }

void ChoosePayViewController1::chooseRow(int tag) {
    chooseFlag = payscreens::markChoice(rows_, tag) ? tag : -1;
}

void ChoosePayViewController1::backButton() {
    if (auto navigation = navigationController()) navigation->popViewController(kit::Animated::Yes);
}

void ChoosePayViewController1::uiOkButton() {
    switch (chooseFlag) {
    case payscreens::kAlipayRow:
        road_.start({payscreens::textOf(dict, "orderId"), payscreens::textOf(dict, "cardType"),
                     payscreens::cardNameOf(entryOf(dict, "cardType")), carNumberStr, entryOf(dict, "amount")},
                    result);
        break;
    case payscreens::kRemittanceRow:
        if (auto summary = kit::Storyboard::named("pay").instantiateAs<RemittanceViewController>(
                "RemittanceViewController")) {
            summary->dict = dict;
            if (auto navigation = navigationController()) {
                navigation->pushViewController(summary, kit::Animated::Yes);
            }
        }
        break;
    case 1:
    case 2:
        break;
    default:
        kit::Toast::show(view(), payscreens::kNoMethodToast);
        return;
    }
    kit::Toast::show(view(), payscreens::kMethodToasts[chooseFlag]);
}

std::optional<std::string> ChoosePayViewController1::doRsa(const std::string& orderText) const {
    return ProviderPayment::doRsa(orderText);
}

void ChoosePayViewController1::paymentResult(const std::string& resultText) { road_.paymentResult(resultText); }

void ChoosePayViewController1::paySusses(const kit::Notification& notification) {
    road_.paySusses(notification);
}
