#pragma once
// Buying one service card for one vehicle: the card and its price, four payment methods, and the
// order the server makes once a method is confirmed. Then, by the method confirmed with that
// order: the Alipay app pays it (PaymentRoad), the bank-remittance summary opens with it, or,
// for WeChat and Alipay web payment, the order stays recorded on the server.
//
// dict is the card type as the server lists it ("cardType", "cardName", "amount"), carNumberStr
// the vehicle's name ("deviceName"), both set before the screen loads. Main thread only.
#include <array>
#include <memory>
#include <string>

#include "account/pay/PayScreens.h"
#include "account/pay/PaymentRoad.h"
#include "app/net/NetWorkDelegate.h"
#include "kit/core/Value.h"
#include "kit/core/WeakPtr.h"
#include "kit/services/PaymentClient.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"

class ChoosePayViewController : public kit::ViewController, public NetWorkDelegate {
public:
    ChoosePayViewController();
    ~ChoosePayViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(kit::Animated animated) override;
    bool shouldDisplayLeftMenu() override { return true; }

    // Selects the row of the sender's tag (0 Alipay, 1 WeChat, 2 Alipay web, 3 bank remittance);
    // any other tag selects none.
    void chooseAction(kit::Control& sender);
    void chooseRow(int tag);
    // Confirms the selected method and asks the server for the order.
    void uiOkButton();
    void backButton();

    void downloadSuccessful_response_json(const kit::HttpRequest& request, const kit::HttpResponse& response,
                                          const kit::Value& json) override;
    void downloadFailed_response_error(const kit::HttpRequest*, const kit::HttpResponse*,
                                       const kit::HttpError*) override {}

    // The signature text of an order text (none when the signing key cannot be read).
    std::optional<std::string> doRsa(const std::string& orderText) const;
    // The payment client's result operation.
    void paymentResult(const std::string& resultText);
    // The observer of "paySusses".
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
    std::shared_ptr<kit::Button> choose1, choose2, choose3, choose4;
    std::shared_ptr<kit::ImageView> chooseImage1, chooseImage2, chooseImage3, chooseImage4;
    std::shared_ptr<kit::Button> okButton;

private:
    void layoutOutlets();

    std::array<payscreens::ChoiceRow, 4> rows_;
    PaymentRoad road_{*this, PaymentRoad::ReportAddress::Relative};
    kit::WeakPtrFactory<ChoosePayViewController> weakFactory_{this};
};
