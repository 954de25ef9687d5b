// The service-card centre driven as a person would: each card kind's row with its counter or
// countdown on the manual clock, reused rows, the recharge button with the card-type list
// request and its answers, and the orders button.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account/cards/MyOrderViewController.h"
#include "account/cards/TWChargesCenterTableViewCell.h"
#include "account/cards/TWChargesCenterViewController.h"
#include "account/cards/TWVoucherCenterViewController.h"
#include "account/pay/NetworkingfailureViewController.h"
#include "app/Localization.h"
#include "tests/account/CardsTestSupport.h"

namespace cardstest {
namespace {

// The card-type list request that each recharge press sends; tests count the requests on this path
// to check one request per press and none when the network is down.
constexpr const char* kCardTypesPath = "/nubrisa/cardAction/listCardType";
// One day in seconds, used to build end dates some whole days ahead.
constexpr long long kDay = 86400;
// The seconds the clock runs while the screen comes on screen.
constexpr long long kShowing = 1;

// A card end `seconds` after the moment the screen is shown.
std::string millisFromNow(long long seconds) {
    // The end time in milliseconds, counted from the moment the screen is shown rather than from
    // the clock's start. For example, `millisFromNow(40 * kDay)` gives `(kNowSeconds + 1 +
    // 3456000) * 1000`, so the countdown reads exactly 040:00:00:00 once the screen is up.
    return std::to_string((kNowSeconds + kShowing + seconds) * 1000);
}

// Fixture that shows the charges centre above the container's root; tests set the vehicle list
// before `showCentre`, and `cell`/`recharge` then work on that screen.
class ChargesCenterTest : public CardsScreenTest {
protected:
    // The forced layout creates the visible cells right away, so `cell()` finds them without
    // running the clock again.
    void showCentre() {
        screen_ = std::make_shared<TWChargesCenterViewController>();
        show(screen_);
        window_->layoutIfNeeded();
    }
    // Gives null when the row is not on screen or its cell is not a
    // `TWChargesCenterTableViewCell`; callers scroll to far rows first.
    std::shared_ptr<TWChargesCenterTableViewCell> cell(int row) const {
        return std::dynamic_pointer_cast<TWChargesCenterTableViewCell>(
            screen_->mTableView->cellForRow({0, row}));
    }
    // Presses the recharge button of a row.
    bool recharge(int row) {
        // Gives false when the row has no visible cell, so a press on an off-screen row fails the
        // caller's `ASSERT` and is not silently skipped.
        auto shown = cell(row);
        return shown && kit::Interaction::tap(shown->buttonCherges);
    }

    // Set by `showCentre`; it is null until then.
    std::shared_ptr<TWChargesCenterViewController> screen_;
};

// Scrolls to each row in turn and checks its caption, unit and counter or countdown. Card "1" is a
// times card, "3", "5", "7" and "9" are the timed cards, and "2", "4", "" and "0" show only the
// free note.
TEST_F(ChargesCenterTest, EachCardKindShowsItsCaptionUnitAndCounter) {
    const std::string free = NBLocalizedString("Free") + NBLocalizedString("Service") + "  " +
                             NBLocalizedString("WaitUpgrade") + ":";
    // A case with no `unitKey` is checked only against the free note; its other fields stay empty.
    struct Case {
        kit::Value vehicle;
        std::string caption;  // modelLabel, or the free note
        const char* unitKey;  // nullptr: the free service
        const char* counter;  // the times card's digits or the countdown's text
    };
    // Builds the timed or times card caption from its localized parts, e.g. "TimesCard" +
    // "Service" + "remaining" + ":".
    const auto caption = [](const char* card) {
        return NBLocalizedString(card) + NBLocalizedString("Service") +
               NBLocalizedString("remaining") + ":";
    };
    // Times cards show total minus used as three digits: 10 − 3 gives "007". For the month card, 3
    // days + 7200 s + 999 ms reads 003:02:00:00, so part seconds are dropped. A past end (−kDay)
    // reads all zeros.
    const Case cases[] = {
        {vehicle("京A00001", "1", {{"totalCount", "10"}, {"usedCount", "3"}}), caption("TimesCard"),
         "Time", "007"},
        // Numbers instead of texts, as the server may send them.
        {vehicle("京A00002", 1, {{"totalCount", 25}, {"usedCount", 0}}), caption("TimesCard"),
         "Time", "025"},
        {vehicle("京A00003", "9", {{"endTime", millisFromNow(40 * kDay)}}), caption("YearCard"),
         "Day", "040:00:00:00"},
        {vehicle("京A00004", "3",
                 {{"endTime", (kNowSeconds + kShowing + 3 * kDay + 7200) * 1000 + 999}}),
         caption("MonthCard"), "Day", "003:02:00:00"},
        {vehicle("京A00005", "5", {{"endTime", millisFromNow(-kDay)}}), caption("SeasonCard"),
         "Day", "000:00:00:00"},
        {vehicle("京A00006", "7", {{"endTime", millisFromNow(100)}}), caption("HalfYearCard"),
         "Day", "000:00:01:40"},
        {vehicle("京A00007", "2"), free, nullptr, nullptr},
        {vehicle("京A00008", "4"), free, nullptr, nullptr},
        {vehicle("京A00009", ""), free, nullptr, nullptr},
        {vehicle("京A00010", "0"), free, nullptr, nullptr},
    };
    std::vector<kit::Value> list;
    for (const Case& c : cases) list.push_back(c.vehicle);
    setVehicles(list);
    showCentre();
    // One row per vehicle, including the free ones.
    EXPECT_EQ(screen_->mTableView->numberOfRowsInSection(0), 10);

    for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.vehicle["deviceName"].get<std::string>());
        // Far rows are off screen until scrolled to, and `cell()` would give null for them.
        screen_->mTableView->scrollToRow({0, row}, kit::TableViewScrollPosition::Top,
                                         kit::Animated::No);
        window_->layoutIfNeeded();
        auto shown = cell(row);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->carNumber->text(), c.vehicle["deviceName"]);
        EXPECT_EQ(shown->buttonCherges->currentTitle(), NBLocalizedString("RechargeStr"));
        // The button's tag is the row index, which is how a press finds its vehicle.
        EXPECT_EQ(shown->buttonCherges->tag(), row);
        const auto counters = countersIn(*shown);
        const auto countdowns = countdownsIn(*shown);
        if (!c.unitKey) {
            EXPECT_EQ(shown->freeLabel->text(), c.caption);
            EXPECT_EQ(shown->modelLabel->text(), "");
            EXPECT_EQ(shown->modelLabelT->text(), "");
            EXPECT_TRUE(counters.empty());
            EXPECT_TRUE(countdowns.empty());
            continue;
        }
        EXPECT_EQ(shown->modelLabel->text(), c.caption);
        EXPECT_EQ(shown->modelLabelT->text(), NBLocalizedString(c.unitKey));
        EXPECT_EQ(shown->freeLabel->text(), "");
        // A times card must show exactly one counter and no countdown; a timed card shows the
        // reverse.
        if (std::string(c.unitKey) == "Time") {
            ASSERT_EQ(counters.size(), 1u);
            EXPECT_TRUE(countdowns.empty());
            EXPECT_EQ(counters[0]->digits(), c.counter);
            EXPECT_EQ(counters[0]->frame(), TWChargesCenterTableViewCell::kCounterFrame);
        } else {
            ASSERT_EQ(countdowns.size(), 1u);
            EXPECT_TRUE(counters.empty());
            EXPECT_EQ(countdowns[0]->text(), c.counter);
            // The countdown ends inside the row.
            EXPECT_LE(countdowns[0]->frame().maxX(), shown->bounds().width());
        }
    }
}

// The year card starts at 40 days and the second car's card ends 2 s after showing; the manual
// clock then moves the countdowns.
TEST_F(ChargesCenterTest, CountdownRunsDownOnTheClockAndStopsAtZero) {
    setVehicles({vehicle(kSecondCar, "9", {{"endTime", millisFromNow(40 * kDay)}}),
                 vehicle("京C00001", "3", {{"endTime", millisFromNow(2)}}),
                 vehicle(kFirstCar, "1", {{"totalCount", "10"}, {"usedCount", "3"}})});
    showCentre();
    writePicture("charges-centre.png");
    auto year = countdownsIn(*cell(0));
    auto ending = countdownsIn(*cell(1));
    ASSERT_EQ(year.size(), 1u);
    ASSERT_EQ(ending.size(), 1u);
    EXPECT_TRUE(year[0]->isRunning());
    // One second on: 40 days − 1 s reads 039:23:59:59, and the 2 s card is down to 1 s.
    env_.runFor(1);
    EXPECT_EQ(year[0]->text(), "039:23:59:59");
    EXPECT_EQ(ending[0]->text(), "000:00:00:01");
    // 3600 s more takes an hour off the year card. The short card reached zero long before, stays
    // at zero and no longer runs.
    env_.runFor(3600);
    EXPECT_EQ(year[0]->text(), "039:22:59:59");
    EXPECT_EQ(ending[0]->text(), "000:00:00:00");
    EXPECT_FALSE(ending[0]->isRunning());
    EXPECT_EQ(countersIn(*cell(2))[0]->digits(), "007");
}

// Bad or extreme values for each card kind, plus a vehicle with no card type at all.
TEST_F(ChargesCenterTest, ValuesOutOfRangeShowLimitsAndNeverCrash) {
    setVehicles({
        vehicle("京D00001", "1", {{"totalCount", "3"}, {"usedCount", "9"}}),
        vehicle("京D00002", "1", {{"totalCount", "-2147483648"}, {"usedCount", "2147483647"}}),
        vehicle("京D00003", "1", {{"totalCount", "5000"}, {"usedCount", "1"}}),
        vehicle("京D00004", "9", {{"endTime", "9223372036854775807"}}),
        vehicle("京D00005", "9", {{"endTime", "-9223372036854775808"}}),
        vehicle("京D00006", "9", {{"endTime", "soon"}}),
        kit::Value{{"deviceName", "京D00007"}},
    });
    showCentre();
    // Used above total clamps to "000". `INT_MIN` total with `INT_MAX` used also gives "000"
    // instead of wrapping. 5000 − 1 = 4999 caps at "999". Rows 4 and 5 (the minimum end time and
    // the non-numeric "soon") read as ended.
    const char* expected[] = {"000", "000", "999", "", "000:00:00:00", "000:00:00:00"};
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        screen_->mTableView->scrollToRow({0, row}, kit::TableViewScrollPosition::Top,
                                         kit::Animated::No);
        window_->layoutIfNeeded();
        auto shown = cell(row);
        ASSERT_TRUE(shown);
        if (row < 3) {
            EXPECT_EQ(countersIn(*shown).at(0)->digits(), expected[row]);
        } else if (row == 3) {
            // The farthest end date: every day digit is shown.
            const auto countdown = countdownsIn(*shown).at(0);
            // The maximum end time is well past 999 days, so the day part must show all its digits
            // instead of being cut to three.
            EXPECT_GT(countdown->days(), 999);
            EXPECT_EQ(countdown->text().substr(0, countdown->text().find(':')),
                      std::to_string(countdown->days()));
        } else {
            EXPECT_EQ(countdownsIn(*shown).at(0)->text().substr(0, 3),
                      std::string(expected[row]).substr(0, 3));
        }
    }
    // The vehicle with no card type field shows neither a counter nor a countdown.
    screen_->mTableView->scrollToRow({0, 6}, kit::TableViewScrollPosition::Top, kit::Animated::No);
    window_->layoutIfNeeded();
    EXPECT_TRUE(countersIn(*cell(6)).empty());
    EXPECT_TRUE(countdownsIn(*cell(6)).empty());
}

TEST_F(ChargesCenterTest, ReusedCellsShowOnlyTheirNewRow) {
    // Card types mixed so that reused cells move between times, timed and free rows. Each row's
    // used count equals its index, and its end is index + 1 days ahead.
    const char* cards[] = {"1", "9", "1", "2", "9", "0", "9", "1", "2", "1"};
    std::vector<kit::Value> list;
    for (int k = 0; k < 10; ++k) {
        list.push_back(vehicle("京E0000" + std::to_string(k), cards[k],
                               {{"totalCount", "10"},
                                {"usedCount", std::to_string(k)},
                                {"endTime", millisFromNow((k + 1) * kDay)}}));
    }
    setVehicles(list);
    showCentre();
    // Scrolling down and back up hands cells over to other rows; each visible row must show only
    // its own data.
    for (double offset : {0.0, 300.0, 700.0, 140.0, 1000.0, 0.0}) {
        screen_->mTableView->setContentOffset({0, offset});
        window_->layoutIfNeeded();
        for (const auto& path : screen_->mTableView->indexPathsForVisibleRows()) {
            SCOPED_TRACE(path.row);
            auto shown = cell(path.row);
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->carNumber->text(), "京E0000" + std::to_string(path.row));
            EXPECT_EQ(shown->buttonCherges->tag(), path.row);
            const std::string card = cards[path.row];
            EXPECT_EQ(countersIn(*shown).size(), card == "1" ? 1u : 0u);
            EXPECT_EQ(countdownsIn(*shown).size(), card == "9" ? 1u : 0u);
            if (card == "1") {
                // Used count is the row index, so 10 − row remains.
                EXPECT_EQ(countersIn(*shown)[0]->value(), 10 - path.row);
            }
            if (card == "9") {
                // The end is (row + 1) days ahead, so that is the day count.
                EXPECT_EQ(countdownsIn(*shown)[0]->days(), path.row + 1);
            }
        }
    }
    // One tap, one request: a reused button carries only its own row's action.
    screen_->mTableView->setContentOffset({0, 700});
    window_->layoutIfNeeded();
    // The last visible row at offset 700 sits in a cell that has been reused several times.
    const int row = screen_->mTableView->indexPathsForVisibleRows().back().row;
    ASSERT_TRUE(recharge(row));
    auto recharge = waitForTop<TWVoucherCenterViewController>();
    // A single request proves that the actions left from the cell's earlier rows did not fire as
    // well.
    EXPECT_EQ(server_->requests(kCardTypesPath).size(), 1u);
    EXPECT_EQ(recharge->carNumberStr, "京E0000" + std::to_string(row));
}

TEST_F(ChargesCenterTest, RechargeOpensTheRechargeCentreForThePressedRowWithTheCardTypes) {
    setVehicles({vehicle(kFirstCar, "1", {{"totalCount", "10"}, {"usedCount", "3"}}),
                 vehicle(kSecondCar, "9", {{"endTime", millisFromNow(40 * kDay)}})});
    showCentre();
    ASSERT_TRUE(recharge(1));
    auto opened = waitForTop<TWVoucherCenterViewController>();
    EXPECT_EQ(opened->carNumberStr, kSecondCar);
    // The five card types come from the card-type list reply, and the fifth is the year card.
    ASSERT_EQ(opened->onlineArray.size(), 5u);
    EXPECT_EQ(opened->onlineArray[4]["cardName"], "年卡");
    const auto requests = server_->requests(kCardTypesPath);
    ASSERT_EQ(requests.size(), 1u);
    // The card-type list is asked for with no query parameters.
    EXPECT_EQ(requests[0].rawQuery, "");
    // The server's names replace the card-type names.
    EXPECT_EQ(
        cardTypeNames,
        (kit::Value{{"1", "次卡"}, {"3", "月卡"}, {"5", "季卡"}, {"7", "半年卡"}, {"9", "年卡"}}));
}

// Both presses go out before either reply arrives.
TEST_F(ChargesCenterTest, EachReplyOpensTheVehicleOfItsOwnPress) {
    setVehicles({vehicle(kFirstCar, "1"), vehicle(kSecondCar, "9")});
    showCentre();
    ASSERT_TRUE(recharge(0));
    ASSERT_TRUE(recharge(1));
    // Four screens: the root, the centre and one recharge centre per press.
    waitFor([&] { return container_->viewControllers().size() == 4; });
    env_.runFor(1);
    const auto& stack = container_->viewControllers();
    auto first = std::dynamic_pointer_cast<TWVoucherCenterViewController>(stack[2]);
    auto second = std::dynamic_pointer_cast<TWVoucherCenterViewController>(stack[3]);
    ASSERT_TRUE(first && second);
    // The two replies race on loopback, so either may open its screen first; each must name
    // the vehicle of its own press.
    EXPECT_THAT((std::vector<std::string>{first->carNumberStr, second->carNumberStr}),
                ::testing::UnorderedElementsAre(kFirstCar, kSecondCar));
}

// A network that is down or not yet read opens the error page for each press instead of sending a
// request.
TEST_F(ChargesCenterTest, UnreachableNetworkOpensTheNetworkErrorPageAndSendsNothing) {
    setVehicles({vehicle(kFirstCar, "1")});
    showCentre();
    for (auto status :
         {kit::Reachability::Status::NotReachable, kit::Reachability::Status::Unknown}) {
        SCOPED_TRACE(static_cast<int>(status));
        // Installing the source again leaves its status unread, which the monitor reports as
        // Unknown.
        if (status == kit::Reachability::Status::Unknown) {
            // A fresh source that has not been read yet.
            RZReachabilityManager::sharedManager().monitor().setSource(network_);
        } else {
            network_->setStatus(status);
            readNetwork();
        }
        ASSERT_TRUE(recharge(0));
        env_.runFor(1);
        EXPECT_TRUE(top<NetworkingfailureViewController>());
        container_->popViewController(kit::Animated::No);
        env_.runFor(1);
    }
    // Neither press reached the server.
    EXPECT_TRUE(server_->requests().empty());
}

// A reply with "message" "0" shows its tips and stays on the centre.
TEST_F(ChargesCenterTest, RefusedCardTypeListShowsItsTipsAndKeepsTheNames) {
    setVehicles({vehicle(kFirstCar, "1")});
    cardTypeNames = {{"1", "次卡"}};
    showCentre();
    server_->setFault(kCardTypesPath, sim::Fault::reply({{"message", "0"}, {"tips", "暂停销售"}}));
    ASSERT_TRUE(recharge(0));
    waitForToast("暂停销售");
    EXPECT_EQ(container_->topViewController(), screen_);
    // The names set before the refused reply are left as they were.
    EXPECT_EQ(cardTypeNames, (kit::Value{{"1", "次卡"}}));

    // A failed transfer shows nothing and changes nothing.
    env_.runFor(kit::Toast::kDefaultDuration);
    // Waiting out the first toast first keeps it from counting below. A non-JSON reply must leave
    // no toast and no new screen.
    server_->setFault(kCardTypesPath, sim::Fault::nonJson());
    ASSERT_TRUE(recharge(0));
    waitFor([&] { return server_->requests(kCardTypesPath).size() == 2; });
    env_.runFor(1);
    EXPECT_EQ(container_->topViewController(), screen_);
    EXPECT_TRUE(toastTexts().empty());
}

// An empty vehicle list leaves no rows and shows the orders button in their place.
TEST_F(ChargesCenterTest, UserWithoutVehiclesSeesTheOrdersButtonWhichOpensTheOrders) {
    setVehicles({});
    showCentre();
    EXPECT_EQ(screen_->mTableView->numberOfRowsInSection(0), 0);
    ASSERT_TRUE(screen_->orderButton);
    EXPECT_TRUE(kit::Interaction::isVisible(*screen_->orderButton));
    EXPECT_EQ(screen_->orderButton->currentTitle(), NBLocalizedString("myOrder"));
    writePicture("charges-centre-empty.png");
    ASSERT_TRUE(kit::Interaction::tap(screen_->orderButton));
    auto orders = waitForTop<MyOrderViewController>();
    // Root, centre and orders screen.
    EXPECT_EQ(container_->viewControllers().size(), 3u);
}

// Checks that the bar has the menu button on the left, an empty custom view on the right, and that
// only the left menu is allowed.
TEST_F(ChargesCenterTest, BarHasTheMenuButtonAndTheLeftMenuOnly) {
    setVehicles({});
    showCentre();
    EXPECT_TRUE(screen_->shouldDisplayLeftMenu());
    EXPECT_FALSE(screen_->shouldDisplayRightMenu());
    EXPECT_TRUE(screen_->navigationItem().hidesBackButton());
    auto left = screen_->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(left && left->customView());
    // The left custom view is 88 by 30.
    EXPECT_EQ(left->customView()->frame().size, (kit::Size{88, 30}));
    auto buttons = kit::Interaction::findViews<kit::Button>(left->customView());
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->currentImage()->name(), kit::Image::named("菜单.png")->name());
    auto right = screen_->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(right && right->customView());
    EXPECT_TRUE(kit::Interaction::findViews<kit::Button>(right->customView()).empty());

    // The container needs a left menu set before the tap can open one.
    container_->setLeftMenu(std::make_shared<kit::ViewController>());
    ASSERT_TRUE(kit::Interaction::tap(buttons[0]));
    env_.runFor(1);
    EXPECT_EQ(container_->openMenuSide(), kit::MenuSide::Left);
}

}  // namespace
}  // namespace cardstest
