#pragma once
// The settings screen, which the left menu opens: the account's login name, the password
// change, the help and about pages, the installed version with the update check, and the
// log-out button under them.
//
// The log-out (after a confirmation) leaves nothing of the user behind, in this order: the
// vehicle list and the session model are cleared, the right menu rebuilds without vehicles, the
// dashboard empties its device part, a connected purifier is disconnected, the in-car level word
// is forgotten, the saved log-in is deleted, the session model takes the empty user (id "0"),
// "stopLine" and "stopscan" end the dashboard's purifier session, and the log-in screen comes up
// above the dashboard. The local store keeps its rows. A saved log-in that the phone's storage
// does not let go of is told in an alert: this phone may open the account at the next start.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/WeakPtr.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Button.h"
#include "kit/ui/TableView.h"
#include "kit/ui/ViewController.h"

class TWInstallViewController : public kit::ViewController,
                                public kit::TableViewDataSource,
                                public kit::TableViewDelegate,
                                public kit::AlertViewDelegate {
public:
    static constexpr double kRowHeight = 50;
    // The tag of a row's right-hand text.
    static constexpr int kRightTextTag = 1001;

    TWInstallViewController();
    ~TWInstallViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(kit::Animated animated) override;
    bool shouldDisplayLeftMenu() override { return true; }
    bool shouldDisplayRightMenu() override { return false; }

    // The bar: the menu button, the title "系统设置" and an empty right item.
    void navigationBarView();
    // The log-out button: asks for a confirmation.
    void loginOut();
    // The confirmation's answer: "Sure" (1) logs out, "Cancel" (0) does nothing.
    void alertView_clickedButtonAtIndex(kit::AlertView& alertView, int buttonIndex) override;

    // Table
    int numberOfSectionsInTableView(kit::TableView& tableView) override;
    int tableView_numberOfRowsInSection(kit::TableView& tableView, int section) override;
    std::optional<double> tableView_heightForRowAtIndexPath(kit::TableView& tableView,
                                                            kit::IndexPath indexPath) override;
    std::shared_ptr<kit::TableViewCell> tableView_cellForRowAtIndexPath(
        kit::TableView& tableView, kit::IndexPath indexPath) override;
    void tableView_didSelectRowAtIndexPath(kit::TableView& tableView,
                                           kit::IndexPath indexPath) override;

    // Outlets.
    std::shared_ptr<kit::TableView> tableView;
    std::shared_ptr<kit::Button> logoutButton;

    // The row texts by section.
    std::vector<std::vector<std::string>> dataArray;

private:
    void layoutOutlets();
    // The right-hand text of a row; none for rows without one.
    std::optional<std::string> rightText(kit::IndexPath indexPath) const;
    void logOut();

    // Taken when the screen is built.
    std::string accountName_;
    kit::WeakPtrFactory<TWInstallViewController> weakFactory_{this};
};
