#pragma once
// Paying an order that is still open: the order, its number and creation time, and the four
// payment methods with the order's own method selected. The Alipay row pays the order at once
// through the Alipay app (PaymentRoad, whose report carries the server's base address), the
// remittance row opens the bank-remittance summary with it, the WeChat and Alipay web rows only
// name themselves. No order is made.
//
// dict is the order as the order list gives it ("orderId", "createTime", "deviceName", "amount",
// "cardType", "status", "chargeType"), set before the screen loads. Main thread only.
#include "account/pay/PayingScreen.h"

class ChoosePayViewController1 : public PayingScreen {
public:
    ChoosePayViewController1();
    ~ChoosePayViewController1() override;

    void viewDidLoad() override;
    // Acts on the selected row.
    void uiOkButton() override;
};
