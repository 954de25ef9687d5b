// The guided tour on the manual clock: each step's screen, looked at through its view tree, every
// screen the storyboards register pictured, and what the tour leaves behind (a picture of every
// step, index.html with a caption naming each screen's class and the escaped transcript).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "account/cards/MyOrderViewController.h"
#include "account/cards/TWChargesCenterViewController.h"
#include "account/cards/TWVoucherCenterViewController.h"
#include "account/login/LoginViewController.h"
#include "account/login/TWForgotPasswordViewController.h"
#include "account/login/TWRePassWOrdViewController.h"
#include "account/messages/TWMyMessageViewController.h"
#include "account/pay/ChoosePayViewController.h"
#include "account/pay/ChoosePayViewController1.h"
#include "account/pay/NetworkingfailureViewController.h"
#include "account/pay/PaidOrderDetailsViewController.h"
#include "account/pay/PayFailureViewController.h"
#include "account/pay/PaySucceedViewController.h"
#include "account/pay/RemittanceInformationViewController.h"
#include "account/pay/RemittanceViewController.h"
#include "account/settings/TWAboutViewController.h"
#include "account/settings/TWHelpViewController.h"
#include "account/settings/TWInstallViewController.h"
#include "app/store/BXKeychain.h"
#include "app/store/NBUserModel.h"
#include "app/views/UserGuideViewController.h"
#include "device/dashboard/Globals.h"
#include "device/dashboard/HomeViewController.h"
#include "device/dashboard/LeftMenuViewController.h"
#include "device/dashboard/RightMenuViewController.h"
#include "device/history/KDLineGraphView.h"
#include "device/history/ViewController1.h"
#include "device/weather/TWWeatherData.h"
#include "kit/core/RunLoopImplementation.h"
#include "kit/render/Bitmap.h"
#include "kit/services/ShareService.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/Layer.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Window.h"
#include "program/AppDelegate.h"
#include "program/tour/Tour.h"

namespace {

// Fetches the shared side menu container's top view controller cast to T, giving null when there
// is no container or the top screen is of another type, so ASSERT_TRUE(top<X>()) checks both that
// a screen is up and which class it is.
template <typename T>
std::shared_ptr<T> top() {
    auto container = kit::SideMenuController::shared();
    return container ? std::dynamic_pointer_cast<T>(container->topViewController()) : nullptr;
}

// Matches by substring within each visible text, so a label reading "京A12345 (default)" still
// counts as showing "京A12345"; a tree with no visible text gives false.
bool shows(const std::shared_ptr<kit::View>& root, const std::string& text) {
    for (const auto& shown : kit::Interaction::visibleTexts(root)) {
        if (shown.find(text) != std::string::npos) return true;
    }
    return false;
}

// Each line gets its own trailing newline, the last included; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    return all;
}

// Whether any layer of the tree still runs an animation.
bool animating(const kit::Layer& layer) {
    // Depth first through the sublayers, stopping at the first layer found with an animation.
    if (layer.hasAnimations()) return true;
    for (const auto& sublayer : layer.sublayers()) {
        if (animating(*sublayer)) return true;
    }
    return false;
}

// Gives an empty string when no alert is up, so comparing it with an expected title fails the
// check instead of dereferencing null.
std::string alertTitle() {
    auto alert = kit::Interaction::topAlert();
    return alert ? alert->title() : std::string();
}

// What each step's screen must show, looked at while the tour stands on it.
void checkStep(const tour::Step& step, const std::shared_ptr<kit::Window>& window) {
    // The trace carries the step's id and its whole transcript, so any failure below names the
    // step and the dialogue that led to it.
    SCOPED_TRACE(step.id + "\n" + joined(step.transcript));
    ASSERT_TRUE(window);
    auto container = kit::SideMenuController::shared();
    ASSERT_TRUE(container);
    // The list must be non-empty before front() and back() are read; its last entry is always the
    // side menu container, and for alert steps the alert comes first.
    ASSERT_FALSE(step.classes.empty());
    EXPECT_EQ(step.classes.back(), "kit::SideMenuController");
    const std::string& id = step.id;
    const bool alertUp = kit::Interaction::topAlert() != nullptr;
    // The steps that picture an alert, and only those, have one up; the caption names it first.
    const std::set<std::string> alertSteps = {"filter-reminder",   "times-card",   "share-failed",
                                              "payment-cancelled", "cancel-order", "update-offer",
                                              "log-out-question"};
    // The set holds each id at most once, so this checks both ways: an alert step without an alert
    // fails, and so does an alert on any other step.
    EXPECT_EQ(alertUp, alertSteps.count(id) == 1);
    if (alertUp) {
        EXPECT_EQ(step.classes.front(), "kit::AlertView");
    }
    if (id == "first-launch" || id.starts_with("guide-")) {
        auto guide = top<UserGuideViewController>();
        ASSERT_TRUE(guide);
        // The guide's page is zero-based and read from the id's last digit: "first-launch" gives
        // 0, "guide-2" gives '2' - '1' = 1, "guide-5" gives 4.
        const int page = id == "first-launch" ? 0 : id.back() - '1';
        EXPECT_EQ(guide->myPageControl()->currentPage(), page);
        EXPECT_EQ(step.classes.front(), "UserGuideViewController");
    } else if (id == "log-in") {
        ASSERT_TRUE(top<LoginViewController>());
        // Two controllers in the container on the log-in screen, against one on the dashboard
        // below, tells a pushed screen from the root.
        EXPECT_EQ(container->viewControllers().size(), 2u);
    } else if (id == "password-recovery") {
        auto recovery = top<TWForgotPasswordViewController>();
        ASSERT_TRUE(recovery);
        EXPECT_TRUE(recovery->rootDict());
        // A value below the full countdown shows the recovery code's countdown has already begun
        // ticking.
        EXPECT_LT(recovery->seconds(), TWForgotPasswordViewController::kCountdownSeconds);
        EXPECT_EQ(recovery->userName->text(), "13800138000");
    } else if (id == "password-recovered" || id == "log-out") {
        ASSERT_TRUE(top<LoginViewController>());
        if (id == "log-out") {
            // Logging out must remove the saved log-in and leave the user's vehicle list absent or
            // empty.
            EXPECT_FALSE(BXKeychain::load(AppDelegate::kSavedLoginKey));
            auto list = NBUserModel::sharedInstance().userCarListArray();
            EXPECT_TRUE(!list || list->empty());
        }
    } else if (id == "log-in-typed") {
        auto login = top<LoginViewController>();
        ASSERT_TRUE(login);
        EXPECT_EQ(login->userName->text(), "13800138000");
        EXPECT_EQ(login->passWord->text(), "brisa2016");
        // The typed password must be held in a secure field, so its text is not drawn.
        EXPECT_TRUE(login->passWord->isSecureTextEntry());
    } else if (id == "dashboard") {
        ASSERT_TRUE(top<HomeViewController>());
        EXPECT_EQ(container->viewControllers().size(), 1u);
    } else if (id == "vehicles") {
        EXPECT_EQ(container->openMenuSide(), kit::MenuSide::Right);
        auto menu = std::dynamic_pointer_cast<RightMenuViewController>(container->rightMenu());
        ASSERT_TRUE(menu);
        EXPECT_TRUE(shows(menu->view(), "京A12345"));
        EXPECT_TRUE(shows(menu->view(), "京B67890"));
        EXPECT_EQ(step.classes.front(), "RightMenuViewController");
    } else if (id == "filter-reminder") {
        EXPECT_TRUE(top<HomeViewController>());
        // Here the alert is the first class, so the second entry is the screen the alert stands
        // over.
        EXPECT_EQ(step.classes[1], "HomeViewController");
    } else if (id == "purifier") {
        auto home = top<HomeViewController>();
        ASSERT_TRUE(home);
        EXPECT_FALSE(container->isMenuOpen());
        EXPECT_EQ(home->carNumberBtn->currentTitle(), "京A12345");
        EXPECT_FALSE(home->carModeAndPeoples->text().empty());
        EXPECT_TRUE(kit::Interaction::isVisible(*home->carIn));
    } else if (id == "control-on") {
        EXPECT_EQ(container->openMenuSide(), kit::MenuSide::Left);
        EXPECT_TRUE(isControlOpen);
        auto menu = std::dynamic_pointer_cast<LeftMenuViewController>(container->leftMenu());
        ASSERT_TRUE(menu);
        EXPECT_TRUE(menu->isSystemOpen);
    } else if (id == "times-card") {
        EXPECT_EQ(container->openMenuSide(), kit::MenuSide::Right);
        EXPECT_EQ(step.classes[1], "RightMenuViewController");
    } else if (id == "mode-passengers") {
        EXPECT_EQ(container->openMenuSide(), kit::MenuSide::Right);
        EXPECT_EQ(peopleInt, 2);
        EXPECT_NE(modeType, 999);
    } else if (id == "weather") {
        auto home = top<HomeViewController>();
        ASSERT_TRUE(home);
        EXPECT_FALSE(container->isMenuOpen());
        EXPECT_EQ(TWWeatherData::sharedWeatherData().city.get().value_or(""), "北京");
        EXPECT_TRUE(shows(window, "北京"));
    } else if (id == "history") {
        auto history = top<ViewController1>();
        ASSERT_TRUE(history);
        EXPECT_FALSE(history->pmArray.empty());
        // The line graph has drawn its line and scrolled: nothing of it moves any more.
        ASSERT_TRUE(history->lineGraph);
        // Only after the graph has drawn and scrolled is its picture final; any layer still
        // animating would be caught mid-motion.
        EXPECT_FALSE(animating(*history->lineGraph->layer()));
    } else if (id == "share") {
        // The share sheet must still be up, first in the step's classes, with the home screen
        // second beneath it.
        ASSERT_TRUE(kit::ShareService::shared().sheet());
        EXPECT_EQ(step.classes.front(), "kit::ShareSheetView");
        EXPECT_EQ(step.classes[1], "HomeViewController");
        EXPECT_TRUE(shows(window, "微信好友"));
    } else if (id == "share-failed") {
        // After the share fails the sheet is gone and the alert's title says the messaging app is
        // not installed.
        EXPECT_FALSE(kit::ShareService::shared().sheet());
        EXPECT_EQ(alertTitle(), "尚未安装微信");
    } else if (id == "card-centre") {
        auto centre = top<TWChargesCenterViewController>();
        ASSERT_TRUE(centre);
        EXPECT_TRUE(shows(centre->view(), "京A12345"));
        EXPECT_TRUE(shows(centre->view(), "京B67890"));
    } else if (id == "network-error") {
        EXPECT_TRUE(top<NetworkingfailureViewController>());
    } else if (id == "prepaid" || id == "recharge-centre") {
        auto voucher = top<TWVoucherCenterViewController>();
        ASSERT_TRUE(voucher);
        EXPECT_FALSE(voucher->onlineArray.empty());
        EXPECT_EQ(voucher->carNumber->text(), "京A12345");
        // The prepaid card's page, or the cards for sale beside it.
        EXPECT_EQ(voucher->nibScrollView->contentOffset().x, id == "prepaid" ? 0 : 320);
        if (id == "recharge-centre") {
            // The cards for sale must list the month card in the online table.
            EXPECT_TRUE(shows(voucher->onLineTableView, "月卡"));
        }
    } else if (id == "purchase") {
        auto purchase = top<ChoosePayViewController>();
        ASSERT_TRUE(purchase);
        EXPECT_EQ(purchase->chooseFlag, 0);
        EXPECT_EQ(purchase->carNumberStr, "京A12345");
    } else if (id == "paid") {
        auto outcome = top<PaySucceedViewController>();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->deviceName->text(), "京A12345");
        EXPECT_NE(outcome->amount->text().find("30"), std::string::npos);
    } else if (id == "payment-cancelled") {
        EXPECT_TRUE(top<ChoosePayViewController>());
    } else if (id == "payment-failed") {
        EXPECT_TRUE(top<PayFailureViewController>());
    } else if (id == "remittance") {
        auto summary = top<RemittanceViewController>();
        ASSERT_TRUE(summary);
        // Values are compared as text through describeKey, whatever type the dictionary stores
        // them as.
        EXPECT_EQ(kit::describeKey(summary->dict, "cardType"), "3");
    } else if (id == "remittance-details") {
        auto details = top<RemittanceInformationViewController>();
        ASSERT_TRUE(details);
        EXPECT_EQ(details->chooseFlag, 6);
        EXPECT_EQ(details->remittanceOrderNo->text(), "20160301001");
    } else if (id == "orders") {
        auto orders = top<MyOrderViewController>();
        ASSERT_TRUE(orders);
        // The month card just paid is among the orders, paid.
        bool found = false;
        for (const auto& order : orders->couponArry) {
            // An order counts only when its card type, status and device name all match; the loop
            // goes on after a match, which only sets the flag again.
            if (kit::describeKey(order, "cardType") == "3" && kit::describeKey(order, "status") == "1" &&
                kit::describeKey(order, "deviceName") == "京A12345")
                found = true;
        }
        // Fails when no order in the list matched all three fields.
        EXPECT_TRUE(found);
    } else if (id == "orders-unpaid") {
        auto orders = top<MyOrderViewController>();
        ASSERT_TRUE(orders);
        EXPECT_FALSE(orders->groupbuyArry.empty());
    } else if (id == "cancel-order") {
        // The alert's title is searched for the cancel question, so extra text around it still
        // passes.
        EXPECT_NE(alertTitle().find("是否确认取消未付款订单"), std::string::npos);
        EXPECT_TRUE(top<MyOrderViewController>());
    } else if (id == "open-order-payment") {
        auto payment = top<ChoosePayViewController1>();
        ASSERT_TRUE(payment);
        EXPECT_EQ(kit::describeKey(payment->dict, "status"), "0");
    } else if (id == "paid-order") {
        auto details = top<PaidOrderDetailsViewController>();
        ASSERT_TRUE(details);
        EXPECT_EQ(kit::describeKey(details->dict, "status"), "1");
    } else if (id == "messages" || id == "notices") {
        auto messages = top<TWMyMessageViewController>();
        ASSERT_TRUE(messages);
        EXPECT_FALSE(container->isMenuOpen());
        if (id == "messages") {
            EXPECT_TRUE(shows(messages->view(), "系统升级通知"));
        }
    } else if (id == "settings" || id == "password-changed" || id == "log-out-question") {
        auto settings = top<TWInstallViewController>();
        ASSERT_TRUE(settings);
        EXPECT_TRUE(shows(settings->view(), "13800138000"));
    } else if (id == "help") {
        EXPECT_TRUE(top<TWHelpViewController>());
    } else if (id == "about") {
        EXPECT_TRUE(top<TWAboutViewController>());
    } else if (id == "update-offer") {
        auto alert = kit::Interaction::topAlert();
        ASSERT_TRUE(alert);
        EXPECT_NE(alert->message().find("1.1.0"), std::string::npos) << alert->message();
    } else if (id == "password-change") {
        auto change = top<TWRePassWOrdViewController>();
        ASSERT_TRUE(change);
        EXPECT_EQ(change->passwordNew->text(), "demo1234");
    } else {
        // Any id not handled above fails, so a step added to the tour must also get its checks
        // here.
        ADD_FAILURE() << "a step the test does not know: " << id;
    }
}

class TourTest : public testing::Test {
protected:
    void SetUp() override {
        // The output folder is emptied before each run, so pictures or an index page left by an
        // earlier run cannot satisfy the checks below.
        folder_ = std::filesystem::path(NB_TEST_OUTPUT_DIR) / "tour";
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
};

TEST_F(TourTest, WalksTheMainRoadAndLeavesAPictureOfEveryScreen) {
    tour::Options options;
    options.output = folder_;
    options.print = false;
    std::vector<std::string> seen;
    // Called while the tour stands on each step; seen is captured by reference and is compared
    // with the expected road after the run.
    options.onStep = [&seen](const tour::Step& step, const std::shared_ptr<kit::Window>& window) {
        seen.push_back(step.id);
        checkStep(step, window);
    };
    // The tour puts back the stall handler it found, for whatever runs after it in the process.
    bool foundHandlerCalled = false;
    // The test's handler is installed and whatever was there before is kept in testHandler;
    // putting that back after the run hands over the handler then in place, which must be the
    // test's own if the tour restored the one it found.
    auto testHandler = kit::RunLoopImplementation::setStallHandler(
        [&foundHandlerCalled](const std::string&) { foundHandlerCalled = true; });
    tour::Result result = tour::run(options);
    auto after = kit::RunLoopImplementation::setStallHandler(std::move(testHandler));
    ASSERT_TRUE(after);
    // Calling the handler the tour left behind must reach the test's lambda and set the flag.
    after("a stall after the tour");
    EXPECT_TRUE(foundHandlerCalled);
    // The handler is put back before this assert, so a failed tour, which returns early here,
    // still leaves the process with its original stall handler.
    ASSERT_TRUE(result.ok) << result.error;

    const std::vector<std::string> road = {"first-launch",
                                           "guide-2",
                                           "guide-3",
                                           "guide-4",
                                           "guide-5",
                                           "log-in",
                                           "password-recovery",
                                           "password-recovered",
                                           "log-in-typed",
                                           "dashboard",
                                           "filter-reminder",
                                           "vehicles",
                                           "purifier",
                                           "control-on",
                                           "times-card",
                                           "mode-passengers",
                                           "weather",
                                           "history",
                                           "share",
                                           "share-failed",
                                           "card-centre",
                                           "network-error",
                                           "prepaid",
                                           "recharge-centre",
                                           "purchase",
                                           "paid",
                                           "payment-cancelled",
                                           "payment-failed",
                                           "remittance",
                                           "remittance-details",
                                           "orders",
                                           "orders-unpaid",
                                           "cancel-order",
                                           "open-order-payment",
                                           "paid-order",
                                           "messages",
                                           "notices",
                                           "settings",
                                           "help",
                                           "about",
                                           "update-offer",
                                           "password-change",
                                           "password-changed",
                                           "log-out-question",
                                           "log-out"};
    // Checks both the order of the steps and their count: a skipped, repeated or reordered step
    // fails.
    EXPECT_EQ(seen, road);

    // Every screen the storyboards register shows in at least one picture.
    std::set<std::string> pictured;
    // The set gathers every class named by any step, screens under alerts and sheets included.
    for (const auto& step : result.steps) pictured.insert(step.classes.begin(), step.classes.end());
    // At least 15 registered scenes are required, so an empty registry cannot pass the loop below
    // with no checks.
    ASSERT_GE(result.registeredClasses.size(), 15u);
    for (const auto& [scene, className] : result.registeredClasses) {
        // count is 0 or 1 in a set, so this fails exactly for a registered class that no step
        // pictured.
        EXPECT_EQ(pictured.count(className), 1u)
            << scene << " (" << className << ") never pictured";
    }

    // The transcript tells the real dialogue: the log-in request (its password left out), the
    // vehicle list, the purifier's answers to the commands the user's actions caused.
    std::string all;
    for (const auto& step : result.steps) all += joined(step.transcript);
    // The direction column is padded, so the exact spacing between "server" and the path is part
    // of what is matched.
    EXPECT_NE(all.find("app -> server      /nubrisa/userAction/login?"), std::string::npos) << all;
    // Neither password typed during the tour may appear anywhere in the transcript.
    for (const char* password : {"demo1234", "brisa2016"}) {
        EXPECT_EQ(all.find(password), std::string::npos) << all;
    }
    EXPECT_NE(all.find("/nubrisa/userAction/updateUserPassword?"), std::string::npos) << all;
    EXPECT_NE(all.find("/nubrisa/deviceAction/listFare?"), std::string::npos) << all;
    EXPECT_NE(all.find("app -> purifier    >Set-EnCtr!"), std::string::npos) << all;
    EXPECT_NE(all.find("purifier -> app    >EnCtr-F!"), std::string::npos) << all;
    EXPECT_NE(all.find("/nubrisa/laserParticleCounterAction/listLaserParticleCounter?"),
              std::string::npos) << all;
    EXPECT_NE(all.find("/nubrisa/messageAction/listMessage?userId=10001"), std::string::npos) << all;
    // The history's request is told before the lines its answer brings to the console.
    for (const auto& step : result.steps) {
        // Only the history step's transcript is looked at; if it had no console line, console
        // would be the end iterator and the order check would still pass.
        if (step.id != "history") continue;
        const auto& lines = step.transcript;
        auto request = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("listLaserParticleCounter?") != std::string::npos;
        });
        auto console = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("app console") != std::string::npos;
        });
        ASSERT_NE(request, lines.end()) << joined(lines);
        // Comparing iterators in one vector compares positions: the request line must come before
        // the first console line.
        EXPECT_LT(request, console) << joined(lines);
    }
    // The purchase: the order, the provider's payment, the recharge report.
    EXPECT_NE(all.find("/nubrisa/orderAction/addOrder?"), std::string::npos) << all;
    // The provider's payment must be the same 30 yuan amount the paid screen showed.
    EXPECT_NE(all.find("provider           took 30.00 yuan"), std::string::npos) << all;
    EXPECT_NE(all.find("/nubrisa/cardAction/onelineRechargeDevice?"), std::string::npos) << all;

    // A picture of every step, in order, each the phone's screen at two pixels per point.
    std::ifstream file(folder_ / "index.html");
    // The index page must exist in the output folder after the run.
    ASSERT_TRUE(file);
    std::stringstream html;
    html << file.rdbuf();
    const std::string page = html.str();
    EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos);
    std::size_t previous = 0;
    for (const auto& step : result.steps) {
        SCOPED_TRACE(step.id);
        auto picture = kit::Bitmap::readPNG(step.picture.string());
        ASSERT_TRUE(picture);
        // Each picture is 640 by 1136 pixels, that is 320 by 568 points at two pixels per point.
        EXPECT_EQ(picture->width(), 640);
        EXPECT_EQ(picture->height(), 1136);
        // Each picture's file name must appear in a src attribute after the previous one; previous
        // starts at 0, so even the first must sit past the page's start.
        const std::size_t at = page.find("src=\"" + step.picture.filename().string() + "\"");
        ASSERT_NE(at, std::string::npos);
        EXPECT_GT(at, previous);
        previous = at;
        // Its caption names the screen's class.
        const std::size_t caption =
            page.find("Screen: " + tour::escapeHtml(tour::screenCaption(step)), at);
        EXPECT_LT(caption, page.find("<section>", at));
    }
    // The purifier's commands begin with ">", which the page shows as text, not as markup.
    EXPECT_NE(page.find("&gt;Set-EnCtr!"), std::string::npos);
    // The escaped form contains ";Set-EnCtr!", not ">Set-EnCtr!", so this finds only an unescaped
    // command that would be read as markup.
    EXPECT_EQ(page.find(">Set-EnCtr!"), std::string::npos);
}

TEST(TourHtml, EscapesWhatMeansSomethingInHtml) {
    // Each case maps input to its expected escape: plain text and non-ASCII text pass through
    // unchanged, while &, <, >, double and single quotes become entities.
    const std::map<std::string, std::string> cases = {
        {"plain 京A12345", "plain 京A12345"},
        {">Get-Status!", "&gt;Get-Status!"},
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"a & \"b\"", "a &amp; &quot;b&quot;"},
    };
    // The input is streamed with a failure, so a mismatch shows which case broke.
    for (const auto& [text, escaped] : cases) EXPECT_EQ(tour::escapeHtml(text), escaped) << text;
}

}  // namespace
