#pragma once
// The bank-remittance summary of an order: what is to be remitted, and the question whether the
// money has been sent. "Remitted" opens the remittance details; "not now" returns to the screen
// the purchase started from (the recharge centre or the order list, third on the stack).
//
// dict is the order ("orderId", "cardType", "deviceName", "amount", "createTime"), set before the
// screen loads. Main thread only.
#include <memory>
#include <string>

#include "account/pay/PayScreens.h"
#include "kit/core/Value.h"
#include "kit/core/WeakPtr.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"

class RemittanceViewController : public kit::ViewController {
public:
    void viewDidLoad() override;
    void viewWillAppear(kit::Animated animated) override;
    bool shouldDisplayLeftMenu() override { return true; }

    void backButton();
    void paymentHasBeen();
    void notPaying();

    kit::Value dict = kit::Value::object();
    std::string carNumberStr;

    // Outlets.
    std::shared_ptr<kit::Label> cardNumber;
    std::shared_ptr<kit::Label> cardName;
    std::shared_ptr<kit::Label> amount;
    std::shared_ptr<kit::Label> cardCount;
    std::shared_ptr<kit::Label> cardAmount;
    std::shared_ptr<kit::Label> orderId;
    std::shared_ptr<kit::Label> createTime;
    std::shared_ptr<kit::Button> paidButton;
    std::shared_ptr<kit::Button> notPayingButton;

private:
    kit::WeakPtrFactory<RemittanceViewController> weakFactory_{this};
};
