#pragma once
// What the screens of the storyboard "pay" that show an order share: the order `dict` and the
// vehicle's name, the summary's labels, the frame of a pushed screen (the back button that pops
// the screen, the title, the empty right item, the dark bar on appearance), and the left menu
// allowed over them. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "account/pay/PayScreens.h"
#include "kit/core/Value.h"
#include "kit/core/WeakPtr.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"

class PayOrderScreen : public kit::ViewController {
public:
    void viewWillAppear(kit::Animated animated) override;
    bool shouldDisplayLeftMenu() override { return true; }
    // Pops this screen, animated.
    virtual void backButton();

    kit::Value dict = kit::Value::object();
    std::string carNumberStr;

    // Outlets of the summary (orderId and createTime only where the summary shows the order).
    std::shared_ptr<kit::Label> cardNumber;
    std::shared_ptr<kit::Label> cardName;
    std::shared_ptr<kit::Label> amount;
    std::shared_ptr<kit::Label> cardCount;
    std::shared_ptr<kit::Label> cardAmount;
    std::shared_ptr<kit::Label> orderId;
    std::shared_ptr<kit::Label> createTime;

protected:
    // The frame with `title`.
    void installFrame(const std::string& title);
    // Adds the summary to `parent` at `y` and takes its labels as the outlets; answers where the
    // next block may start.
    double addSummary(kit::View& parent, double y, bool withOrder);
    void fillSummary(const kit::Value& order);

private:
    payscreens::Summary summary_;
    kit::WeakPtrFactory<PayOrderScreen> orderWeakFactory_{this};
};
