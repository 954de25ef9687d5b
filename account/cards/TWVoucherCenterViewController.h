#pragma once
// The recharge centre: service for one vehicle, in two tabs.
//
// - The prepaid-card tab: the number and password of a prepaid service card, redeemed on the
//   server for the vehicle shown. Success goes back to the dashboard; a wrong number or password
//   and other refusals keep the screen and what was typed.
// - The online tab: the card types on sale (as the opener gives them; none when opened from the
//   right menu's recharge prompt). A row opens the purchase of that card for the vehicle.
//
// The opener sets carNumberStr (the vehicle's "deviceName") and onlineArray before the view
// loads. Made from its layout function; pushed on the side-menu container. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/views/TwoTabLayout.h"
#include "account/login/LoginFieldDelegate.h"
#include "app/views/TWTextField.h"
#include "kit/core/Value.h"
#include "kit/core/WeakPtr.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableView.h"
#include "kit/ui/ViewController.h"

class TWVoucherCenterViewController : public kit::ViewController,
                                      public TwoTabLayout,
                                      public kit::TableViewDataSource,
                                      public kit::TableViewDelegate {
public:
    static constexpr double kRowHeight = 61;
    static constexpr double kHeaderHeight = 60;

    TWVoucherCenterViewController();
    ~TWVoucherCenterViewController() override;

    void setCarNumberStr(std::string name) { carNumberStr = std::move(name); }

    void viewDidLoad() override;
    void viewWillAppear(kit::Animated animated) override;

    // The prepaid tab's OK button.
    void uiOkButton();
    // The two tabs.
    void couponButtonAction();
    void groupbuyButtonAction();
    // The back button: the paged area goes, then the screen pops.
    void backButton();

    bool shouldDisplayLeftMenu() override { return true; }
    bool shouldDisplayRightMenu() override { return false; }

    int tableView_numberOfRowsInSection(kit::TableView& tableView, int section) override;
    std::shared_ptr<kit::TableViewCell> tableView_cellForRowAtIndexPath(
        kit::TableView& tableView, kit::IndexPath indexPath) override;
    std::optional<double> tableView_heightForRowAtIndexPath(kit::TableView& tableView,
                                                            kit::IndexPath indexPath) override;
    void tableView_didSelectRowAtIndexPath(kit::TableView& tableView,
                                           kit::IndexPath indexPath) override;

    // The vehicle to recharge ("deviceName").
    std::string carNumberStr;
    // The card types on sale, as the server lists them.
    std::vector<kit::Value> onlineArray;

    // Outlets (the tabs, the underline, the pages and the page control are the layout's).
    std::shared_ptr<TWTextField> cardNumber;
    std::shared_ptr<TWTextField> passWord;
    // The vehicle shown on the prepaid tab; its text is the vehicle sent with a prepaid recharge.
    std::shared_ptr<kit::Label> carNumber;
    std::shared_ptr<kit::Button> okButton;
    std::shared_ptr<kit::View> onlineView;
    std::shared_ptr<kit::TableView> onLineTableView;

private:
    void layoutOutlets();
    void layoutPrepaidPage(const kit::Rect& frame);
    void layoutOnlinePage(const kit::Rect& frame);
    void rechargeReply(const kit::Value& json);

    std::shared_ptr<LoginFieldDelegate> fieldDelegate_ = std::make_shared<LoginFieldDelegate>();
    kit::WeakPtrFactory<TWVoucherCenterViewController> weakFactory_{this};
};
