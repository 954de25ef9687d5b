#pragma once
// Paying an order that is still open: the order, its number and creation time, and the four
// payment methods with the order's own method selected. The Alipay row pays the order at once
// through the Alipay app (PaymentRoad, whose report carries the server's base address), the
// remittance row opens the bank-remittance summary with it, the WeChat and Alipay web rows only
// name themselves. No order is made.
//
// dict is the order as the order list gives it ("orderId", "createTime", "deviceName", "amount",
// "cardType", "status", "chargeType"), set before the screen loads. Main thread only.
#include <array>
#include <memory>
#include <string>

#include "account/pay/PayScreens.h"
#include "account/pay/PaymentRoad.h"
#include "kit/core/Value.h"
#include "kit/core/WeakPtr.h"
#include "kit/services/PaymentClient.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"

class ChoosePayViewController1 : public kit::ViewController {
public:
    ChoosePayViewController1();
    ~ChoosePayViewController1() override;

    void viewDidLoad() override;
    void viewWillAppear(kit::Animated animated) override;
    bool shouldDisplayLeftMenu() override { return true; }

    void chooseAction(kit::Control& sender);
    void chooseRow(int tag);
    void uiOkButton();
    void backButton();

    std::optional<std::string> doRsa(const std::string& orderText) const;
    void paymentResult(const std::string& resultText);
    void paySusses(const kit::Notification& notification);

    kit::Value dict = kit::Value::object();
    std::string carNumberStr;
    int chooseFlag = -1;
    kit::PaymentClient::Result result;

    // Outlets.
    std::shared_ptr<kit::Label> cardNumber;
    std::shared_ptr<kit::Label> cardName;
    std::shared_ptr<kit::Label> amount;
    std::shared_ptr<kit::Label> cardCount;
    std::shared_ptr<kit::Label> cardAmount;
    std::shared_ptr<kit::Label> orderId;
    std::shared_ptr<kit::Label> createTime;
    std::shared_ptr<kit::Button> choose1, choose2, choose3, choose4;
    std::shared_ptr<kit::ImageView> chooseImage1, chooseImage2, chooseImage3, chooseImage4;
    std::shared_ptr<kit::Button> okButton;

private:
    void layoutOutlets();

    payscreens::Summary summary_;
    std::array<payscreens::ChoiceRow, 4> rows_;
    PaymentRoad road_{*this, PaymentRoad::ReportAddress::Absolute};
    kit::WeakPtrFactory<ChoosePayViewController1> weakFactory_{this};
};
