#pragma once
// The side-menu container's right menu: the number of passengers, the driving mode and the
// vehicle whose purifier is used, in three sections.
//
// A vehicle choice takes effect at once ("listconnect" with its "deviceName"). A passenger or
// mode choice passes a gate first, in this order: a connected purifier, intelligent control on,
// a vehicle list, and the chosen vehicle's stored service card: a times card must be in a
// running use period (else "usedTimes" is posted, and the dashboard offers to use a time), a
// month, season, half-year or year card always passes, and anything else brings up a prompt
// that leads to the recharge centre. What passes is posted as "peoples" (1 or 2) or
// "modeChange" (the "ModeInfo" command text). The menu never writes to the purifier itself;
// everything it posts goes out on the main thread.
//
// The checkmarks follow peopleInt, modeType and the chosen vehicle whenever the table reloads
// (each appearance); a passing tap moves one at once, until the next reload.
//
// Made from the storyboard "Main" as the scene "RightMenuViewController"
// (registerRightMenuScene). Main thread only, except reloadDataArray (any thread).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Value.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/TableView.h"
#include "kit/ui/ViewController.h"

class RightMenuViewController : public kit::ViewController,
                                public kit::TableViewDataSource,
                                public kit::TableViewDelegate,
                                public kit::AlertViewDelegate {
public:
    enum Section { kPassengers = 0, kModes = 1, kVehicles = 2 };
    static constexpr int kRechargeFlag = 2;
    static constexpr double kRowHeight = 40;
    // Tall enough for the section's title.
    static constexpr double kSectionHeaderHeight = 28;

    void viewDidLoad() override;
    void viewWillAppear(kit::Animated animated) override;

    // Rebuilds dataArray from the texts and a fresh copy of the vehicle list. With `select` and
    // at least one vehicle, reloads the table and chooses the first vehicle as a tap would.
    void reloadDataArray(bool select);
    // Builds the table (again).
    void createTabelView();
    const std::shared_ptr<kit::TableView>& tableView() const { return tableView_; }

    // Table
    int numberOfSectionsInTableView(kit::TableView& tableView) override;
    int tableView_numberOfRowsInSection(kit::TableView& tableView, int section) override;
    std::shared_ptr<kit::TableViewCell> tableView_cellForRowAtIndexPath(
        kit::TableView& tableView, kit::IndexPath indexPath) override;
    std::optional<std::string> tableView_titleForHeaderInSection(kit::TableView& tableView,
                                                                 int section) override;
    std::optional<double> tableView_heightForRowAtIndexPath(kit::TableView& tableView,
                                                            kit::IndexPath indexPath) override;
    std::optional<double> tableView_heightForHeaderInSection(kit::TableView& tableView,
                                                             int section) override;
    void tableView_didSelectRowAtIndexPath(kit::TableView& tableView,
                                           kit::IndexPath indexPath) override;

    // The recharge prompt's answer.
    void alertView_clickedButtonAtIndex(kit::AlertView& alertView, int buttonIndex) override;

    // The rows of the three sections: passenger texts, mode texts, vehicle-list entries (a copy
    // of the vehicle list taken at the last rebuild). Always three entries.
    std::vector<std::vector<kit::Value>> dataArray;
    // "ModeInfo": mode key to command text.
    kit::Value modeDict;
    // Which alert is open: kRechargeFlag for the recharge prompt, 0 for none.
    int flag = 0;

private:
    // The vehicle row tapped (or chosen by reloadDataArray).
    void chooseVehicle(int row);
    // A passenger or mode row tapped: the gate, then the post.
    void choosePassengersOrMode(kit::IndexPath indexPath);
    // Puts the checkmark on `indexPath` and takes it off the other visible rows of its section.
    void moveCheckmark(kit::IndexPath indexPath);
    void showRechargePrompt();
    // Reloads the table; it scrolls on the short screen, or when its rows do not fit.
    void reloadTable();

    std::shared_ptr<kit::TableView> tableView_;
};

// Registers the menu as the scene "RightMenuViewController" of the storyboard "Main".
void registerRightMenuScene();
