#pragma once
// The bank-remittance summary of an order: what is to be remitted, and the question whether the
// money has been sent. "Remitted" opens the remittance details; "not now" returns to the screen
// the purchase started from (the recharge centre or the order list, third on the stack).
//
// dict is the order ("orderId", "cardType", "deviceName", "amount", "createTime"), set before the
// screen loads. Main thread only.
#include <memory>

#include "account/pay/PayOrderScreen.h"
#include "kit/core/WeakPtr.h"
#include "kit/ui/Button.h"

class RemittanceViewController : public PayOrderScreen {
public:
    void viewDidLoad() override;

    void paymentHasBeen();
    void notPaying();

    // Outlets.
    std::shared_ptr<kit::Button> paidButton;
    std::shared_ptr<kit::Button> notPayingButton;

private:
    kit::WeakPtrFactory<RemittanceViewController> weakFactory_{this};
};
