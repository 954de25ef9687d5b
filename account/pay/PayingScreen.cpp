/*
 * Builds the payment-method rows and the confirm button shared by the paying screens, and passes
 * the payment client's answer and the "paySusses" notification to the screen's PaymentRoad, which
 * does the paying work. The outlets choose1–4 and chooseImage1–4 are the parts of rows_ 0 to 3.
 * Both callbacks hold only a weak pointer, so an answer that comes after the screen is gone does
 * nothing, and the destructor drops the observer. pay() hands over `result` as it stands, so
 * startPaymentObservation has to run before it.
 */
#include "account/pay/PayingScreen.h"

PayingScreen::PayingScreen(PaymentRoad::ReportAddress address) : road_(*this, address) {}

PayingScreen::~PayingScreen() { kit::NotificationCenter::defaultCenter().removeObserver(this); }

void PayingScreen::addMethodRows(kit::View& root, double y, double okY) {
    rows_ = payscreens::addMethodRows(root, y);
    choose1 = rows_[0].button;
    choose2 = rows_[1].button;
    choose3 = rows_[2].button;
    choose4 = rows_[3].button;
    chooseImage1 = rows_[0].mark;
    chooseImage2 = rows_[1].mark;
    chooseImage3 = rows_[2].mark;
    chooseImage4 = rows_[3].mark;
    for (const auto& row : rows_) {
        row.button->addTarget(weakFactory_.getWeakPtr(), &PayingScreen::chooseAction,
                              kit::ControlEvent::TouchUpInside);
    }
    okButton = payscreens::addConfirmButton(root, okY, "确认支付");
    okButton->addTarget(weakFactory_.getWeakPtr(), &PayingScreen::uiOkButton, kit::ControlEvent::TouchUpInside);
}

void PayingScreen::startPaymentObservation() {
    auto weak = weakFactory_.getWeakPtr();
    result = [weak](const std::string& text) {
        if (auto* self = weak.get()) self->paymentResult(text);
    };
    kit::NotificationCenter::defaultCenter().addObserver(
        this, "paySusses", {}, [weak](const kit::Notification& notification) {
            if (auto* self = weak.get()) self->paySusses(notification);
        });
}

void PayingScreen::chooseAction(kit::Control& sender) { chooseRow(sender.tag()); }

// markChoice answers false for a tag outside the rows: tag 2 gives chooseFlag 2, while tag 7 gives
// -1.
void PayingScreen::chooseRow(int tag) { chooseFlag = payscreens::markChoice(rows_, tag) ? tag : -1; }

std::optional<std::string> PayingScreen::doRsa(const std::string& orderText) const {
    return ProviderPayment::doRsa(orderText);
}

void PayingScreen::paymentResult(const std::string& resultText) { road_.paymentResult(resultText); }

void PayingScreen::paySusses(const kit::Notification& notification) { road_.paySusses(notification); }
