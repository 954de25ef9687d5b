/*
 * Gives order screens the shared frame and summary. addSummary must run before fillSummary,
 * because fillSummary writes through the labels that addSummary stored in summary_.
 */
#include "account/pay/PayOrderScreen.h"

#include "kit/ui/NavigationController.h"

void PayOrderScreen::viewWillAppear(kit::Animated animated) {
    kit::ViewController::viewWillAppear(animated);
    payscreens::showBar(*this);
}

void PayOrderScreen::backButton() {
    if (auto navigation = navigationController()) navigation->popViewController(kit::Animated::Yes);
}

void PayOrderScreen::installFrame(const std::string& title) {
    // The closure holds the screen weakly, so a tap after it is destroyed does nothing.
    auto weak = orderWeakFactory_.getWeakPtr();
    payscreens::installFrame(*this, title, [weak] {
        if (auto* self = weak.get()) self->backButton();
    });
}

double PayOrderScreen::addSummary(kit::View& parent, double y, bool withOrder) {
    // The labels are also copied into the public outlets; orderId and createTime stay null when
    // withOrder is false.
    summary_ = payscreens::addSummary(parent, y, withOrder);
    cardNumber = summary_.cardNumber;
    cardName = summary_.cardName;
    amount = summary_.amount;
    cardCount = summary_.cardCount;
    cardAmount = summary_.cardAmount;
    orderId = summary_.orderId;
    createTime = summary_.createTime;
    return summary_.bottom;
}

void PayOrderScreen::fillSummary(const kit::Value& order) { payscreens::fillSummary(summary_, order); }
