#include "account/pay/ChoosePayViewController1.h"

#include "account/pay/RemittanceViewController.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Toast.h"

using payscreens::entryOf;

ChoosePayViewController1::ChoosePayViewController1() : PayingScreen(PaymentRoad::ReportAddress::Absolute) {}

ChoosePayViewController1::~ChoosePayViewController1() = default;

void ChoosePayViewController1::viewDidLoad() {
    const auto& root = view();
    payscreens::paintBackground(*root);
    const double bottom = addSummary(*root, 74, true);
    addMethodRows(*root, bottom + 10, 490);
    installFrame("订单支付");
    chooseFlag = -1;
    carNumberStr = payscreens::textOf(dict, "deviceName");
    fillSummary(dict);

    // The order's own method is selected as if its row had been pressed: remittance and the
    // Alipay app; the others select nothing.
    const int chargeType = kit::intValue(entryOf(dict, "chargeType"));
    if (chargeType == 4) chooseRow(payscreens::kRemittanceRow);
    if (chargeType == 3) chooseRow(payscreens::kAlipayRow);
    startPaymentObservation();
}

void ChoosePayViewController1::uiOkButton() {
    // An order listed without a number can be neither paid nor remitted against: nothing could
    // ever be credited to it, and the server files no remittance without its order.
    if ((chooseFlag == payscreens::kAlipayRow || chooseFlag == payscreens::kRemittanceRow) &&
        !payscreens::hasOrderId(dict)) {
        kit::Toast::show(view(), payscreens::kNoOrderNumberToast);
        return;
    }
    switch (chooseFlag) {
    case payscreens::kAlipayRow:
        pay({payscreens::textOf(dict, "orderId"), payscreens::textOf(dict, "cardType"),
             payscreens::cardNameOf(entryOf(dict, "cardType")), carNumberStr, entryOf(dict, "amount")});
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
