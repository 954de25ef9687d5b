#pragma once
// The orders: the user's service-card orders as the server keeps them, in two tabs, all orders
// that are not cancelled ("status" other than "4") and the unpaid ones ("0"), each in the
// server's order. An unpaid order can be paid (the payment screen of an open order) or, after a
// confirmation, cancelled; a paid order of the first tab opens its details.
//
// Statuses count as their text, so "0" and 0 are the same status. The list is asked for when the
// view loads and again after each cancellation. A pay or cancel button acts on the order of the
// row it was pressed on; a cancellation waiting for its confirmation keeps that order even when
// the lists are reloaded meanwhile.
//
// The screen receives the list through the server client's delegate route and ignores replies of
// any other request that reach it there. Made from its layout function. Main thread only.
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/views/TwoTabLayout.h"
#include "app/net/NetWorkDelegate.h"
#include "kit/core/Value.h"
#include "kit/core/WeakPtr.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/TableView.h"
#include "kit/ui/ViewController.h"

class MyOrderViewController : public kit::ViewController,
                              public TwoTabLayout,
                              public NetWorkDelegate,
                              public kit::TableViewDataSource,
                              public kit::TableViewDelegate,
                              public kit::AlertViewDelegate {
public:
    static constexpr std::string_view kListPath = "/nubrisa/orderAction/listOrder";
    static constexpr double kRowHeight = 134;
    // Buttons of the second tab carry their row plus this.
    static constexpr int kSecondTabTag = 100000;

    MyOrderViewController();
    ~MyOrderViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(kit::Animated animated) override;

    // Asks the server for the user's orders.
    void requestOrders();
    void couponButtonAction();
    void groupbuyButtonAction();
    void backButton();
    // The pay and cancel buttons of a row; the sender's tag names the tab and the row.
    void fuKuanAction(kit::Control& sender);
    void cancelIrderAction(kit::Control& sender);

    bool shouldDisplayLeftMenu() override { return true; }
    bool shouldDisplayRightMenu() override { return false; }

    void downloadSuccessful_response_json(const kit::HttpRequest& request,
                                          const kit::HttpResponse& response,
                                          const kit::Value& json) override;
    void downloadFailed_response_error(const kit::HttpRequest* request,
                                       const kit::HttpResponse* response,
                                       const kit::HttpError* error) override;

    int tableView_numberOfRowsInSection(kit::TableView& tableView, int section) override;
    std::shared_ptr<kit::TableViewCell> tableView_cellForRowAtIndexPath(
        kit::TableView& tableView, kit::IndexPath indexPath) override;
    std::optional<double> tableView_heightForRowAtIndexPath(kit::TableView& tableView,
                                                            kit::IndexPath indexPath) override;
    void tableView_didSelectRowAtIndexPath(kit::TableView& tableView,
                                           kit::IndexPath indexPath) override;

    void alertView_clickedButtonAtIndex(kit::AlertView& alertView, int buttonIndex) override;

    // Tab 0: every order not cancelled; tab 1: the unpaid ones.
    std::vector<kit::Value> couponArry;
    std::vector<kit::Value> groupbuyArry;
    // The tables of the two pages (the tabs, the underline and the pages are the layout's).
    std::shared_ptr<kit::TableView> couponTableView;
    std::shared_ptr<kit::TableView> groupbuyTableView;
    // The button tag of the order whose cancellation is being confirmed (tab 0, tab 1).
    int indeRows1 = 0;
    int indeRows = 0;

private:
    void layoutOutlets();
    std::shared_ptr<kit::TableView> makeTable(int tab);
    // The order a button tag names, if that row exists.
    const kit::Value* orderForTag(int tag) const;
    void reloadTables();
    void cancelReply(const kit::Value& json);

    // The orders whose cancellation waits for a confirmation, by alert tag (0: tab 1, 1: tab 0).
    std::optional<kit::Value> cancelling_[2];
    kit::WeakPtrFactory<MyOrderViewController> weakFactory_{this};
};
