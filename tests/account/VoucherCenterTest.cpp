// The recharge centre driven as a person would: the prepaid form's checks in order, the request
// and every answer of the server, the online list with its amounts and the purchase it opens,
// the two tabs and the back button.
#include <gtest/gtest.h>

#include "account/cards/OnlineTableViewCell.h"
#include "account/cards/TWVoucherCenterViewController.h"
#include "account/pay/ChoosePayViewController.h"
#include "app/Localization.h"
#include "tests/account/CardsTestSupport.h"

namespace cardstest {
namespace {

constexpr const char* kRechargePath = "/nubrisa/cardAction/rechargeDevice";

class VoucherCenterTest : public CardsScreenTest {
protected:
    // Sets the vehicle and online card types before show so the screen is built with them, then
    // lays the window out so frames are final when checked.
    void showCentre(const std::string& vehicleName, std::vector<kit::Value> cardTypes = {}) {
        screen_ = std::make_shared<TWVoucherCenterViewController>();
        screen_->setCarNumberStr(vehicleName);
        screen_->onlineArray = std::move(cardTypes);
        show(screen_);
        window_->layoutIfNeeded();
    }
    void fill(const std::string& number, const std::string& password) {
        ASSERT_TRUE(type(screen_->cardNumber, number));
        ASSERT_TRUE(type(screen_->passWord, password));
    }
    // Sends the typed card and waits for the answer's toast.
    void redeem(const std::string& number, const std::string& password, const std::string& toast) {
        // Typing goes through the fields; the text then goes into the request.
        fill(number, password);
        ASSERT_TRUE(kit::Interaction::tap(screen_->okButton));
        waitForToast(toast);
    }
    kit::Value vehicleOnServer(const std::string& name) const {
        const kit::Value state = server_->state();
        for (const auto& entry : state["vehicles"]) {
            if (entry["deviceName"] == name) return entry;
        }
        return nullptr;
    }
    // Null when the row has no cell or its cell is not an OnlineTableViewCell.
    std::shared_ptr<OnlineTableViewCell> onlineCell(int row) const {
        return std::dynamic_pointer_cast<OnlineTableViewCell>(
            screen_->onLineTableView->cellForRow({0, row}));
    }
    // amount is a Value so tests can give it as int, double or string and check how each is shown.
    static kit::Value cardType(const char* code, const char* name, kit::Value amount) {
        return {{"cardType", code}, {"cardName", name}, {"amount", amount}, {"cardTitle", "说明"}};
    }

    std::shared_ptr<TWVoucherCenterViewController> screen_;
};

TEST_F(VoucherCenterTest, FormChecksRunInOrderAndSendNothing) {
    showCentre(kFirstCar);
    struct Case {
        const char* number;
        const char* password;
        const char* key;
    };
    // The number is checked before the password: with both empty the number message wins, and a
    // number with no password gets the password message.
    const Case cases[] = {
        {"", "", "CardNumberNotNull"},
        {"", "123456", "CardNumberNotNull"},
        {"8800000001", "", "passWordIsNull"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.number) + "/" + c.password);
        fill(c.number, c.password);
        ASSERT_TRUE(kit::Interaction::tap(screen_->okButton));
        EXPECT_EQ(lastToast(), NBLocalizedString(c.key));
        // Waits out the toast so the next tap's toast is the one read.
        env_.runFor(kit::Toast::kDefaultDuration);
    }
    // No case reaches the server.
    EXPECT_TRUE(server_->requests().empty());
}

TEST_F(VoucherCenterTest, RefusalsKeepTheScreenAndTheTypedCard) {
    showCentre(kFirstCar);
    writePicture("recharge-centre-prepaid.png");
    struct Case {
        const char* number;
        const char* password;
        const char* key;
    };
    const Case cases[] = {
        {"8800000001", "000000", "PrepaidPhoneCardNumberOrPasswordError"},  // "9"
        {"0000000000", "123456", "PrepaidPhoneCardNumberOrPasswordError"},  // "9"
        {"8800000003", "111111", "Top-upFailure"},                          // "0": used
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        redeem(c.number, c.password, NBLocalizedString(c.key));
        // A refusal keeps the screen and both typed fields, so the card can be corrected and sent
        // again.
        EXPECT_EQ(container_->topViewController(), screen_);
        EXPECT_EQ(screen_->cardNumber->text(), c.number);
        EXPECT_EQ(screen_->passWord->text(), c.password);
        env_.runFor(kit::Toast::kDefaultDuration);
    }
    // An unknown vehicle is refused too.
    screen_->carNumber->setText("京Z99999");
    redeem("8800000001", "123456", NBLocalizedString("Top-upFailure"));
    // Three refused cards plus the unknown vehicle make four requests.
    EXPECT_EQ(server_->requests(kRechargePath).size(), 4u);
    // Nothing was credited.
    EXPECT_EQ(vehicleOnServer(kFirstCar)["cardType"], "1");
}

TEST_F(VoucherCenterTest, RedeemedCardCreditsTheVehicleAndReturnsToTheDashboard) {
    showCentre(kFirstCar);
    EXPECT_EQ(screen_->carNumber->text(), kFirstCar);
    redeem("8800000001", "123456", NBLocalizedString("Top-upSuccess"));
    env_.runFor(1);
    // After the success toast the screen is gone and home_ is on top.
    EXPECT_EQ(container_->topViewController(), home_);

    const auto requests = server_->requests(kRechargePath);
    ASSERT_EQ(requests.size(), 1u);
    // The three values in order, the vehicle's name escaped as UTF-8.
    EXPECT_EQ(requests[0].rawQuery,
              "cardNumber=8800000001&cardPassword=123456&deviceName=%E4%BA%ACA12345");
    // The redeemed card sets the vehicle's cardType to "3", where the refusals left it at "1".
    EXPECT_EQ(vehicleOnServer(kFirstCar)["cardType"], "3");
}

TEST_F(VoucherCenterTest, TypedTextsStayOneValueEach) {
    showCentre(kFirstCar);
    // The number pad types digits alone; the separators go in as the field's text, which is what
    // the request is built from.
    screen_->cardNumber->setText("8800000002&deviceName=京B67890");
    // Space and '#' in the password must also arrive unchanged.
    ASSERT_TRUE(type(screen_->passWord, "654321 #x"));
    ASSERT_TRUE(kit::Interaction::tap(screen_->okButton));
    waitForToast(NBLocalizedString("PrepaidPhoneCardNumberOrPasswordError"));
    const auto requests = server_->requests(kRechargePath);
    ASSERT_EQ(requests.size(), 1u);
    // Exactly three keys: the '&' and '=' in the card number did not split off a fourth parameter.
    ASSERT_EQ(requests[0].query.size(), 3u);
    EXPECT_EQ(requests[0].value("cardNumber"), "8800000002&deviceName=京B67890");
    EXPECT_EQ(requests[0].value("cardPassword"), "654321 #x");
    // deviceName comes from the vehicle field, not from the text put into the card number.
    EXPECT_EQ(requests[0].value("deviceName"), kFirstCar);
}

TEST_F(VoucherCenterTest, OnlineRowsShowTheServersAmountsAndOpenThePurchase) {
    // Amounts given as int, double and string cover each way the server may send them.
    showCentre(kSecondCar, {cardType("9", "年卡", 300), cardType("3", "月卡", 299.5),
                            cardType("5", "季卡", "80"), cardType("7", "半年卡", 150.0),
                            cardType("1", "次卡", "99.90")});
    ASSERT_TRUE(kit::Interaction::tap(screen_->groupbuyButton));
    env_.runFor(1);
    window_->layoutIfNeeded();
    writePicture("recharge-centre-online.png");
    // Whole numbers, as int, double or string, get two decimals (300 to 300.00); 299.5 keeps its
    // one decimal; "99.90" is shown as sent.
    const char* amounts[] = {"￥300.00元", "￥299.5元", "￥80.00元", "￥150.00元", "￥99.90元"};
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        auto cell = onlineCell(row);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->amount->text(), amounts[row]);
        EXPECT_EQ(cell->cardName->text(), screen_->onlineArray[row]["cardName"]);
        EXPECT_EQ(cell->cardTitle->text(), "说明");
    }
    EXPECT_TRUE(kit::Interaction::findLabel(screen_->onLineTableView, kSecondCar));

    // Picking a row opens the purchase with that row's card type and the vehicle, and sends
    // nothing to the server.
    ASSERT_TRUE(kit::Interaction::pickRow(screen_->onLineTableView, {0, 1}));
    auto purchase = waitForTop<ChoosePayViewController>();
    EXPECT_EQ(purchase->dict, screen_->onlineArray[1]);
    EXPECT_EQ(purchase->carNumberStr, kSecondCar);
    EXPECT_TRUE(server_->requests().empty());
}

TEST_F(VoucherCenterTest, TabsMoveTheUnderlineAndThePages) {
    // As the right menu's recharge prompt opens it: the vehicle only.
    showCentre(kSecondCar);
    EXPECT_EQ(screen_->onLineTableView->numberOfRowsInSection(0), 0);
    EXPECT_EQ(screen_->carNumber->text(), kSecondCar);
    EXPECT_EQ(screen_->couponButton->currentTitle(), NBLocalizedString("PrepaidPhoneCardtop-up"));
    EXPECT_EQ(screen_->groupbuyButton->currentTitle(), NBLocalizedString("OnlineTop-up"));
    // Paging by swipe is off, so pages change only through the tabs.
    EXPECT_FALSE(screen_->nibScrollView->isScrollEnabled());
    EXPECT_EQ(screen_->nibScrollView->delegate().lock().get(),
              static_cast<kit::ScrollViewDelegate*>(screen_.get()));
    // Two pages of 320 each make the width 640.
    EXPECT_EQ(screen_->nibScrollView->contentSize().width, 640);
    EXPECT_EQ(screen_->pageControl->numberOfPages(), 2);
    // The underline sits under the left tab, 0 to 160.
    EXPECT_EQ(screen_->slidLabel->frame(), (kit::Rect{0, 100, 160, 4}));

    ASSERT_TRUE(kit::Interaction::tap(screen_->groupbuyButton));
    // Under the right tab it starts at 159 and is 161 wide, ending at 320; the offset of 320 shows
    // the second page.
    EXPECT_EQ(screen_->slidLabel->frame(), (kit::Rect{159, 100, 161, 4}));
    EXPECT_EQ(screen_->nibScrollView->contentOffset().x, 320);
    EXPECT_TRUE(kit::Interaction::isVisible(*screen_->onlineView));
    ASSERT_TRUE(kit::Interaction::tap(screen_->couponButton));
    EXPECT_EQ(screen_->slidLabel->frame(), (kit::Rect{0, 100, 160, 4}));
    EXPECT_EQ(screen_->nibScrollView->contentOffset().x, 0);
    // Tab titles keep their colour whichever tab is chosen.
    EXPECT_EQ(screen_->couponButton->currentTitleColor(),
              screen_->groupbuyButton->currentTitleColor());
}

TEST_F(VoucherCenterTest, BackButtonReturns) {
    showCentre(kFirstCar);
    auto left = screen_->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(left && left->customView());
    auto buttons = kit::Interaction::findViews<kit::Button>(left->customView());
    ASSERT_EQ(buttons.size(), 1u);
    ASSERT_TRUE(kit::Interaction::tap(buttons[0]));
    env_.runFor(1);
    EXPECT_EQ(container_->topViewController(), home_);
    // Going back also takes the scroll view off its superview.
    EXPECT_FALSE(screen_->nibScrollView->superview());
}

}  // namespace
}  // namespace cardstest
