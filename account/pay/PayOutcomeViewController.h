#pragma once
// What the success and failure screens of a recharge report share: the outcome dictionary `dict`
// ("orderId", "paidTime", "deviceName", "amount", "cardType"; empty for a failure) shown in
// labels, the notification "update" posted once the labels are filled, so the dashboard
// refreshes, and the back button, which leaves the whole purchase road for the dashboard.
// Neither side menu opens over them. Main thread only.
#include <memory>
#include <string>

#include "kit/core/Value.h"
#include "kit/core/WeakPtr.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"

class PayOutcomeViewController : public kit::ViewController {
public:
    ~PayOutcomeViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(kit::Animated animated) override;
    // Pops to the root of the navigation stack (the dashboard), animated.
    void backButton();

    kit::Value dict = kit::Value::object();

    // Outlets.
    std::shared_ptr<kit::Label> orderId;
    std::shared_ptr<kit::Label> paidTime;
    std::shared_ptr<kit::Label> deviceName;
    std::shared_ptr<kit::Label> cardNumber;
    std::shared_ptr<kit::Label> amount;
    std::shared_ptr<kit::Label> cardTypeStr;
    std::shared_ptr<kit::Label> serverLabel;

protected:
    PayOutcomeViewController(std::string title, bool success);

private:
    void layoutOutlets();

    std::string screenTitle_;
    bool success_;
    kit::WeakPtrFactory<PayOutcomeViewController> weakFactory_{this};
};
