#pragma once
// What the two paying screens share: the four payment-method rows with their marks and the
// selected row `chooseFlag`, the confirm button, and the payment through the Alipay app with its
// three operations (doRsa, the result operation `result` and the observer of "paySusses"), made
// by the screen's PaymentRoad. Main thread only.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "account/pay/PayOrderScreen.h"
#include "account/pay/PaymentRoad.h"
#include "kit/core/NotificationCenter.h"
#include "kit/services/PaymentClient.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"

class PayingScreen : public PayOrderScreen {
public:
    ~PayingScreen() override;

    // Selects the row of the sender's tag (0 Alipay, 1 WeChat, 2 Alipay web, 3 bank remittance);
    // any other tag selects none.
    void chooseAction(kit::Control& sender);
    void chooseRow(int tag);
    virtual void uiOkButton() = 0;

    // The signature text of an order text (none when the signing key cannot be read).
    std::optional<std::string> doRsa(const std::string& orderText) const;
    // The payment client's result operation.
    void paymentResult(const std::string& resultText);
    // The observer of "paySusses".
    void paySusses(const kit::Notification& notification);

    int chooseFlag = -1;
    kit::PaymentClient::Result result;

    // Outlets.
    std::shared_ptr<kit::Button> choose1, choose2, choose3, choose4;
    std::shared_ptr<kit::ImageView> chooseImage1, chooseImage2, chooseImage3, chooseImage4;
    std::shared_ptr<kit::Button> okButton;

protected:
    explicit PayingScreen(PaymentRoad::ReportAddress address);

    // The method rows at `y` and the confirm button at `okY`.
    void addMethodRows(kit::View& root, double y, double okY);
    // `result` set to paymentResult, "paySusses" observed until the screen goes.
    void startPaymentObservation();
    // Pays an order through the Alipay app.
    void pay(const ProviderPayment::Values& values) { road_.start(values, result); }

private:
    std::array<payscreens::ChoiceRow, payscreens::kMethodCount> rows_;
    PaymentRoad road_;
    kit::WeakPtrFactory<PayingScreen> weakFactory_{this};
};
