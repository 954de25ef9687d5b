// The guided tour on the manual clock: each step's screen, looked at through its view tree, and
// what the tour leaves behind (a picture of every step, index.html with the escaped transcript).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "account/cards/MyOrderViewController.h"
#include "account/cards/TWChargesCenterViewController.h"
#include "account/cards/TWVoucherCenterViewController.h"
#include "account/login/LoginViewController.h"
#include "account/pay/ChoosePayViewController.h"
#include "account/pay/PaySucceedViewController.h"
#include "account/messages/TWMyMessageViewController.h"
#include "account/settings/TWInstallViewController.h"
#include "program/AppDelegate.h"
#include "app/store/BXKeychain.h"
#include "app/store/NBUserModel.h"
#include "program/tour/Tour.h"
#include "app/views/UserGuideViewController.h"
#include "device/dashboard/Globals.h"
#include "device/dashboard/HomeViewController.h"
#include "device/dashboard/LeftMenuViewController.h"
#include "device/dashboard/RightMenuViewController.h"
#include "device/history/ViewController1.h"
#include "device/weather/TWWeatherData.h"
#include "kit/render/Bitmap.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Window.h"

namespace {

template <typename T>
std::shared_ptr<T> top() {
    auto container = kit::SideMenuController::shared();
    return container ? std::dynamic_pointer_cast<T>(container->topViewController()) : nullptr;
}

bool shows(const std::shared_ptr<kit::View>& root, const std::string& text) {
    for (const auto& shown : kit::Interaction::visibleTexts(root)) {
        if (shown.find(text) != std::string::npos) return true;
    }
    return false;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    return all;
}

// What each step's screen must show, looked at while the tour stands on it.
void checkStep(const tour::Step& step, const std::shared_ptr<kit::Window>& window) {
    SCOPED_TRACE(step.id + "\n" + joined(step.transcript));
    ASSERT_TRUE(window);
    auto container = kit::SideMenuController::shared();
    ASSERT_TRUE(container);
    const std::string& id = step.id;
    if (id == "first-launch") {
        auto guide = top<UserGuideViewController>();
        ASSERT_TRUE(guide);
        EXPECT_EQ(guide->myPageControl()->currentPage(), 0);
    } else if (id == "guide") {
        ASSERT_TRUE(top<LoginViewController>());
        EXPECT_EQ(container->viewControllers().size(), 2u);
    } else if (id == "log-in-typed") {
        auto login = top<LoginViewController>();
        ASSERT_TRUE(login);
        EXPECT_EQ(login->userName->text(), "13800138000");
        EXPECT_EQ(login->passWord->text(), "demo1234");
        EXPECT_TRUE(login->passWord->isSecureTextEntry());
    } else if (id == "log-in") {
        auto home = top<HomeViewController>();
        ASSERT_TRUE(home);
        EXPECT_EQ(container->viewControllers().size(), 1u);
        EXPECT_FALSE(kit::Interaction::topAlert());
    } else if (id == "vehicles") {
        EXPECT_EQ(container->openMenuSide(), kit::MenuSide::Right);
        auto menu = std::dynamic_pointer_cast<RightMenuViewController>(container->rightMenu());
        ASSERT_TRUE(menu);
        EXPECT_TRUE(shows(menu->view(), "京A12345"));
        EXPECT_TRUE(shows(menu->view(), "京B67890"));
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
    } else if (id == "card-centre") {
        auto centre = top<TWChargesCenterViewController>();
        ASSERT_TRUE(centre);
        EXPECT_TRUE(shows(centre->view(), "京A12345"));
        EXPECT_TRUE(shows(centre->view(), "京B67890"));
    } else if (id == "recharge-centre") {
        auto voucher = top<TWVoucherCenterViewController>();
        ASSERT_TRUE(voucher);
        EXPECT_FALSE(voucher->onlineArray.empty());
        EXPECT_TRUE(shows(voucher->onLineTableView, "月卡"));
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
    } else if (id == "orders") {
        auto orders = top<MyOrderViewController>();
        ASSERT_TRUE(orders);
        // The month card just paid is among the orders, paid.
        bool found = false;
        for (const auto& order : orders->couponArry) {
            if (kit::describeKey(order, "cardType") == "3" && kit::describeKey(order, "status") == "1" &&
                kit::describeKey(order, "deviceName") == "京A12345")
                found = true;
        }
        EXPECT_TRUE(found);
    } else if (id == "messages") {
        auto messages = top<TWMyMessageViewController>();
        ASSERT_TRUE(messages);
        EXPECT_FALSE(container->isMenuOpen());
        EXPECT_TRUE(shows(messages->view(), "系统升级通知"));
    } else if (id == "settings") {
        auto settings = top<TWInstallViewController>();
        ASSERT_TRUE(settings);
        EXPECT_TRUE(shows(settings->view(), "13800138000"));
    } else if (id == "log-out") {
        ASSERT_TRUE(top<LoginViewController>());
        EXPECT_FALSE(BXKeychain::load(AppDelegate::kSavedLoginKey));
        auto list = NBUserModel::sharedInstance().userCarListArray();
        EXPECT_TRUE(!list || list->empty());
    } else {
        ADD_FAILURE() << "a step the test does not know: " << id;
    }
}

class TourTest : public testing::Test {
protected:
    void SetUp() override {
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
    options.onStep = [&seen](const tour::Step& step, const std::shared_ptr<kit::Window>& window) {
        seen.push_back(step.id);
        checkStep(step, window);
    };
    tour::Result result = tour::run(options);
    ASSERT_TRUE(result.ok) << result.error;

    const std::vector<std::string> road = {"first-launch", "guide",       "log-in-typed",
                                           "log-in",       "vehicles",    "purifier",
                                           "control-on",   "mode-passengers", "weather",
                                           "history",      "card-centre", "recharge-centre",
                                           "purchase",     "paid",        "orders",
                                           "messages",     "settings",    "log-out"};
    EXPECT_EQ(seen, road);

    // The transcript tells the real dialogue: the log-in request (its password left out), the
    // vehicle list, the purifier's answers to the commands the user's actions caused.
    std::string all;
    for (const auto& step : result.steps) all += joined(step.transcript);
    EXPECT_NE(all.find("app -> server      /nubrisa/userAction/login?"), std::string::npos) << all;
    EXPECT_EQ(all.find("demo1234"), std::string::npos) << all;
    EXPECT_NE(all.find("/nubrisa/deviceAction/listFare?"), std::string::npos) << all;
    EXPECT_NE(all.find("app -> purifier    >Set-EnCtr!"), std::string::npos) << all;
    EXPECT_NE(all.find("purifier -> app    >EnCtr-F!"), std::string::npos) << all;
    EXPECT_NE(all.find("/nubrisa/laserParticleCounterAction/listLaserParticleCounter?"),
              std::string::npos) << all;
    EXPECT_NE(all.find("/nubrisa/messageAction/listMessage?userId=10001"), std::string::npos) << all;
    // The purchase: the order, the provider's payment, the recharge report.
    EXPECT_NE(all.find("/nubrisa/orderAction/addOrder?"), std::string::npos) << all;
    EXPECT_NE(all.find("provider           took 30.00 yuan"), std::string::npos) << all;
    EXPECT_NE(all.find("/nubrisa/cardAction/onelineRechargeDevice?"), std::string::npos) << all;

    // A picture of every step, in order, each the phone's screen at two pixels per point.
    std::ifstream file(folder_ / "index.html");
    ASSERT_TRUE(file);
    std::stringstream html;
    html << file.rdbuf();
    const std::string page = html.str();
    std::size_t previous = 0;
    for (const auto& step : result.steps) {
        SCOPED_TRACE(step.id);
        auto picture = kit::Bitmap::readPNG(step.picture.string());
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width(), 640);
        EXPECT_EQ(picture->height(), 1136);
        const std::size_t at = page.find("src=\"" + step.picture.filename().string() + "\"");
        ASSERT_NE(at, std::string::npos);
        EXPECT_GT(at, previous);
        previous = at;
    }
    // The purifier's commands begin with ">", which the page shows as text, not as markup.
    EXPECT_NE(page.find("&gt;Set-EnCtr!"), std::string::npos);
    EXPECT_EQ(page.find(">Set-EnCtr!"), std::string::npos);
}

TEST(TourHtml, EscapesWhatMeansSomethingInHtml) {
    const std::map<std::string, std::string> cases = {
        {"plain 京A12345", "plain 京A12345"},
        {">Get-Status!", "&gt;Get-Status!"},
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"a & \"b\"", "a &amp; &quot;b&quot;"},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(tour::escapeHtml(text), escaped) << text;
}

}  // namespace
