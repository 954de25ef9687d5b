#pragma once
// The side-menu container's left menu: four rows that switch the container to the dashboard,
// the service-card centre, the message centre or the settings, and above them a round button
// that switches the purifier's intelligent control on and off.
//
// The button never talks to the purifier. It posts "setEnCtr" or "setDisCtr" (object the menu),
// the dashboard's device session writes the command, and the menu shows the outcome when the
// session posts "switchOpen" or "switchOff" ({"message": the text to show}). Between a tap and
// that answer the face shows the state asked for.
//
// Made from the storyboard "Main" as the scene "LeftMenuViewController" (registerLeftMenuScene).
// Main thread only.
#include <memory>
#include <optional>
#include <vector>

#include "kit/core/NotificationCenter.h"
#include "kit/core/WeakPtr.h"
#include "kit/ui/Button.h"
#include "kit/ui/TableView.h"
#include "kit/ui/ViewController.h"

class LeftMenuViewController : public kit::ViewController,
                               public kit::TableViewDataSource,
                               public kit::TableViewDelegate {
public:
    static constexpr int kRowCount = 4;
    static constexpr double kRowHeight = 50;
    static constexpr double kHeaderHeight = 220;

    LeftMenuViewController();
    ~LeftMenuViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(kit::Animated animated) override;

    // The control button's action.
    void openAction();
    // Observers of the device session's answers.
    void switchOpen();
    void switchOff(const kit::Notification& notification);
    // Shows isControlOpen on the button.
    void isopenAction();

    // Table
    int tableView_numberOfRowsInSection(kit::TableView& tableView, int section) override;
    std::optional<double> tableView_heightForRowAtIndexPath(kit::TableView& tableView,
                                                            kit::IndexPath indexPath) override;
    std::shared_ptr<kit::TableViewCell> tableView_cellForRowAtIndexPath(
        kit::TableView& tableView, kit::IndexPath indexPath) override;
    void tableView_didSelectRowAtIndexPath(kit::TableView& tableView,
                                           kit::IndexPath indexPath) override;

    // The four rows.
    std::shared_ptr<kit::TableView> tableView;
    // The round control button, made at load.
    std::shared_ptr<kit::Button> button;
    // The control state the button shows.
    bool isSystemOpen = false;
    // Switching to a row's screen slides the menu out when set.
    bool slideOutAnimationEnabled = true;

private:
    // The face for a control state: "start.png" on, "stop_03.png" off.
    void showFace(bool open);

    std::vector<kit::NotificationCenter::Token> observers_;
    // Last member: weak pointers handed to observers and actions die first.
    kit::WeakPtrFactory<LeftMenuViewController> weakFactory_{this};
};

// Registers the menu as the scene "LeftMenuViewController" of the storyboard "Main".
void registerLeftMenuScene();
