#pragma once
// The message centre, which the left menu and push messages open: the messages the maker's
// server holds for the user, in two tabs, system messages ("msgType" "2") and notices ("4"),
// each message a card with its title, time and text. The list is asked for once, when the screen
// is built; there is no refresh and nothing is stored. Messages of other types are left out.
//
// The tabs change the page; the pages do not scroll by hand. A refused list ("message" other
// than "1") brings up an alert with the server's "tips"; a failed request or an unreachable
// network shows nothing and leaves both lists empty.
//
// Main thread only.
#include <memory>
#include <optional>
#include <vector>

#include "app/views/TwoTabLayout.h"
#include "kit/core/Value.h"
#include "kit/core/WeakPtr.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TableView.h"
#include "kit/ui/ViewController.h"

class TWMyMessageViewController : public kit::ViewController,
                                  public TwoTabLayout,
                                  public kit::TableViewDataSource,
                                  public kit::TableViewDelegate {
public:
    static constexpr double kTabAnimationDuration = kUnderlineDuration;
    static constexpr kit::Rect kFirstTabUnderline = kFirstUnderline;
    static constexpr kit::Rect kSecondTabUnderline = kSecondUnderline;

    TWMyMessageViewController();
    ~TWMyMessageViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(kit::Animated animated) override;
    bool shouldDisplayLeftMenu() override { return true; }
    bool shouldDisplayRightMenu() override { return false; }

    // Sends the list request.
    void loadList();
    // The tabs: system messages, notices.
    void couponButtonAction();
    void groupbuyButtonAction();
    void backButton();
    void backAction();

    // Table (both pages)
    int tableView_numberOfRowsInSection(kit::TableView& tableView, int section) override;
    std::optional<double> tableView_heightForRowAtIndexPath(kit::TableView& tableView,
                                                            kit::IndexPath indexPath) override;
    std::shared_ptr<kit::TableViewCell> tableView_cellForRowAtIndexPath(
        kit::TableView& tableView, kit::IndexPath indexPath) override;
    void tableView_didSelectRowAtIndexPath(kit::TableView& tableView,
                                           kit::IndexPath indexPath) override;

    // The system messages and the notices, in reply order.
    std::vector<kit::Value> couponArry;
    std::vector<kit::Value> groupbuyArry;

    // The two pages, made in code; the tabs and the paged area are the layout's outlets.
    std::shared_ptr<kit::TableView> couponTableView;
    std::shared_ptr<kit::TableView> groupbuyTableView;

    // Whether the list's reply has come, whatever it said (a failure is no reply).
    bool hasListReply() const { return listReplied_; }

    // The time of a message as its card shows it: "yyyy-MM-dd  HH:mm" (two blanks) in the
    // phone's time zone, of milliseconds since 1970 (a number or a text).
    static std::string messageTime(const kit::Value& milliseconds);

private:
    void addBasicView();
    void createAllEmptyPagesForScrollView();
    void handleMessageListReply(const kit::Value& json);
    // The array a table shows.
    const std::vector<kit::Value>& messagesOf(const kit::TableView& tableView) const;

    bool listReplied_ = false;
    kit::WeakPtrFactory<TWMyMessageViewController> weakFactory_{this};
};
