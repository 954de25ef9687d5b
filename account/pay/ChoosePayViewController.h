#pragma once
// Buying one service card for one vehicle: the card and its price, four payment methods, and the
// order the server makes once a method is confirmed. Then, by the method confirmed with that
// order: the Alipay app pays it (PaymentRoad), the bank-remittance summary opens with it, or,
// for WeChat and Alipay web payment, the order stays recorded on the server. A reply that
// claims success without an order number is a failed order: the toast "添加订单失败", nothing
// paid and nothing opened. An order for another card type, price or vehicle than the confirmed
// one is not the user's: the toast payscreens::kOrderMismatchToast, nothing paid or opened.
//
// dict is the card type as the server lists it ("cardType", "cardName", "amount"), carNumberStr
// the vehicle's name ("deviceName"), both set before the screen loads. Main thread only.
#include "account/pay/PayingScreen.h"
#include "app/net/NetWorkDelegate.h"

class ChoosePayViewController : public PayingScreen, public NetWorkDelegate {
public:
    ChoosePayViewController();
    ~ChoosePayViewController() override;

    void viewDidLoad() override;
    // Confirms the selected method and asks the server for the order.
    void uiOkButton() override;

    void downloadSuccessful_response_json(const kit::HttpRequest& request, const kit::HttpResponse& response,
                                          const kit::Value& json) override;
    void downloadFailed_response_error(const kit::HttpRequest*, const kit::HttpResponse*,
                                       const kit::HttpError*) override {}

private:
    kit::WeakPtrFactory<ChoosePayViewController> weakFactory_{this};
};
