#pragma once
// The service-card centre: every vehicle of the user with its service card and what is left of
// it (uses of a times card, a countdown to the end of a period card, or the free-service note),
// each with a recharge button, and under the list the button to the orders.
//
// The recharge button asks the server for the card types on sale; their names replace the
// app's card-type names, and the recharge centre opens for the vehicle of the row whose button was
// pressed, with the card types as its online list. Without a network the network-error page opens
// and nothing is sent.
//
// The list is the user's vehicle list as it was when the view loaded. Opened from the left menu;
// made from its layout function. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Value.h"
#include "kit/core/WeakPtr.h"
#include "kit/ui/Button.h"
#include "kit/ui/TableView.h"
#include "kit/ui/ViewController.h"

class TWChargesCenterViewController : public kit::ViewController,
                                      public kit::TableViewDataSource,
                                      public kit::TableViewDelegate {
public:
    static constexpr double kRowHeight = 114;
    static constexpr double kFooterHeight = 80;

    TWChargesCenterViewController();
    ~TWChargesCenterViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(kit::Animated animated) override;

    // The recharge button of a row; the sender's tag is the row.
    void chergesAction(kit::Control& sender);
    // The orders button under the list.
    void myOrder();

    bool shouldDisplayLeftMenu() override { return true; }
    bool shouldDisplayRightMenu() override { return false; }

    int tableView_numberOfRowsInSection(kit::TableView& tableView, int section) override;
    std::shared_ptr<kit::TableViewCell> tableView_cellForRowAtIndexPath(
        kit::TableView& tableView, kit::IndexPath indexPath) override;
    std::optional<double> tableView_heightForRowAtIndexPath(kit::TableView& tableView,
                                                            kit::IndexPath indexPath) override;

    // One row per vehicle, in the list's order.
    std::vector<kit::Value> rootArr;
    std::shared_ptr<kit::TableView> mTableView;
    // The orders button in the table's footer.
    std::shared_ptr<kit::Button> orderButton;

private:
    void layoutOutlets();
    void cardTypesReply(const kit::Value& json, const std::string& deviceName);

    kit::WeakPtrFactory<TWChargesCenterViewController> weakFactory_{this};
};
