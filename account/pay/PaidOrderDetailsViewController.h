#pragma once
// The details of a paid order, opened from the orders: dict is the order as the order list gives
// it. Shows the order's number, vehicle, card, amount, when it was made and paid, and its state,
// under a bar with the back button. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "kit/core/Value.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"

class PaidOrderDetailsViewController : public kit::ViewController {
public:
    void viewDidLoad() override;
    void viewWillAppear(kit::Animated animated) override;

    void backButton();

    bool shouldDisplayLeftMenu() override { return true; }
    bool shouldDisplayRightMenu() override { return false; }

    kit::Value dict = kit::Value::object();

    // The value labels, top to bottom.
    std::vector<std::shared_ptr<kit::Label>> valueLabels;
};
