#include "program/tour/Tour.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "account/cards/MyOrderViewController.h"
#include "account/cards/TWChargesCenterTableViewCell.h"
#include "account/cards/TWChargesCenterViewController.h"
#include "account/cards/TWVoucherCenterViewController.h"
#include "account/login/LoginViewController.h"
#include "account/pay/ChoosePayViewController.h"
#include "account/pay/PaySucceedViewController.h"
#include "account/messages/TWMyMessageViewController.h"
#include "account/settings/TWInstallViewController.h"
#include "program/AppDelegate.h"
#include "program/Launch.h"
#include "app/store/NBUserModel.h"
#include "app/views/UserGuideViewController.h"
#include "device/dashboard/Globals.h"
#include "device/dashboard/HomeViewController.h"
#include "device/dashboard/LeftMenuViewController.h"
#include "device/dashboard/RightMenuViewController.h"
#include "device/history/ViewController1.h"
#include "device/weather/TWWeatherData.h"
#include "kit/core/Clock.h"
#include "kit/core/Log.h"
#include "kit/core/ManualClockRunLoop.h"
#include "kit/core/Random.h"
#include "kit/core/RunLoop.h"
#include "kit/render/ViewRenderer.h"
#include "kit/services/Application.h"
#include "kit/store/ScopedDataFolder.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Window.h"
#include "sim/world/World.h"

namespace tour {

namespace {

// Virtual time a step may take before its screen counts as missing.
constexpr double kStepLimit = 30;
// Virtual time moves in steps of this size while the tour waits.
constexpr double kStep = 0.1;
// Real time given before each step to replies on their way over loopback.
constexpr double kSocketSlice = 0.005;
// The demo account of the stand-in server.
constexpr const char* kLoginName = "13800138000";
constexpr const char* kPassword = "demo1234";
// The left menu's rows.
constexpr int kCardsRow = 1;
constexpr int kMessagesRow = 2;
constexpr int kSettingsRow = 3;
// The purifier of the account's first vehicle, the one the right menu chooses.
constexpr const char* kFirstSerial = "NuBrisa-A1";

std::string lowercase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A request as the transcript shows it: the path and its decoded query, with the value of any
// password-like parameter left out.
std::string describe(const sim::RecordedRequest& request) {
    std::string text = request.path;
    char separator = '?';
    for (const auto& [name, value] : request.query) {
        const std::string key = lowercase(name);
        const bool secret = key.find("password") != std::string::npos ||
                            key.find("pwd") != std::string::npos;
        text += separator + name + "=" + (secret ? std::string("(hidden)") : value);
        separator = '&';
    }
    return text;
}

template <typename T>
std::shared_ptr<T> top() {
    auto container = kit::SideMenuController::shared();
    return container ? std::dynamic_pointer_cast<T>(container->topViewController()) : nullptr;
}

class Walk {
public:
    explicit Walk(const Options& options) : options_(options) {}

    Result run() {
        std::error_code folderError;
        std::filesystem::create_directories(options_.output, folderError);
        if (folderError) {
            result_.error = "cannot create " + options_.output.string() + ": " + folderError.message();
            return std::move(result_);
        }
        kit::RunLoop::install(std::make_shared<kit::ManualClockRunLoop>());
        start_ = kit::RunLoop::now();
        {
            kit::ScopedDataFolder data;
            walk();
            finish();
        }
        kit::RunLoop::uninstall();
        writeIndex();
        return std::move(result_);
    }

private:
    void walk() {
        kit::setLogWriter([this](std::string_view text) { line("app console", text); });
        sim::World::Options worldOptions;
        // The server keeps the clock the app sees, so dates agree between the two.
        worldOptions.serverClock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       kit::RunLoop::now().time_since_epoch())
                .count();
        };
        std::string error;
        world_ = startEmbeddedWorld(worldOptions, &error);
        if (!world_) {
            result_.error = error;
            return;
        }
        world_->setObserver([this](std::string_view who, std::string_view text) { line(who, text); });
        // The purifiers wait with their intelligent control off, for the user to switch it on.
        for (const auto& purifier : world_->purifiers()) {
            purifier->setControlOn(false);
            purifier->setRunningShare(sim::SimulatedPurifier::Loop::Inner, 35);
        }
        // The outdoor counts' random parts, the same on every run.
        kit::Random::shared().seed(2016);

        if (!firstLaunch() || !guide() || !logIn() || !vehicles() || !purifierConnected() ||
            !controlOn() || !modeAndPassengers() || !outdoorWeather() || !history() ||
            !cardCentre() || !rechargeCentre() || !purchase() || !paid() || !orders() ||
            !messages() || !settings() || !logOut()) {
            return;
        }
        result_.ok = true;
    }

    void finish() {
        if (world_) world_->setObserver({});
        kit::setLogWriter({});
        if (delegate_) kit::Application::shared().terminate();
        delegate_.reset();
        world_.reset();
    }

    // --- The steps ---

    bool firstLaunch() {
        begin("first-launch", "First launch: the guide");
        user("opens the app for the first time");
        delegate_ = launchApplication();
        return arrive("the guide", [] { return top<UserGuideViewController>() != nullptr; });
    }

    bool guide() {
        begin("guide", "Through the guide to the log-in");
        auto guide = top<UserGuideViewController>();
        std::vector<std::shared_ptr<kit::ScrollView>> scroll;
        if (guide) scroll = kit::Interaction::findViews<kit::ScrollView>(guide->view());
        if (scroll.empty()) return fail("the guide's pictures");
        for (int page = 1; page < UserGuideViewController::kPageCount; ++page) {
            user("swipes to picture " + std::to_string(page + 1));
            kit::Interaction::dragToPage(scroll.front(), page);
            settle(0.5);
        }
        user("taps the enter area");
        auto buttons = kit::Interaction::findViews<kit::Button>(scroll.front());
        if (buttons.empty() || !kit::Interaction::tap(buttons.back())) return fail("the enter area");
        return arrive("the log-in screen", [] { return top<LoginViewController>() != nullptr; });
    }

    bool logIn() {
        begin("log-in", "Log-in");
        auto login = top<LoginViewController>();
        if (!login) return fail("the log-in screen");
        user(std::string("types the name ") + kLoginName);
        kit::Interaction::typeText(login->userName, kLoginName);
        user("types the password");
        kit::Interaction::typeText(login->passWord, kPassword);
        settle(0.5);
        snapshot("log-in-typed", "Log-in: name and password typed");
        user("taps \"" + login->loginBtn->currentTitle() + "\"");
        kit::Interaction::tap(login->loginBtn);
        return arrive("the dashboard", [] { return top<HomeViewController>() != nullptr; });
    }

    bool vehicles() {
        begin("vehicles", "The vehicles, in the right menu");
        auto container = kit::SideMenuController::shared();
        if (!arrive("the vehicle list", [] {
                auto list = NBUserModel::sharedInstance().userCarListArray();
                return list && !list->empty();
            }, false)) {
            return false;
        }
        user("opens the right menu");
        container->openMenu(kit::MenuSide::Right);
        return arrive("the right menu with the vehicles", [container] {
            return container->openMenuSide() == kit::MenuSide::Right;
        });
    }

    bool purifierConnected() {
        begin("purifier", "The purifier connected");
        auto container = kit::SideMenuController::shared();
        user("closes the right menu");
        container->closeMenu();
        auto home = top<HomeViewController>();
        auto purifier = world_->purifier(kFirstSerial);
        if (!home || !purifier) return fail("the first vehicle's purifier");
        // Connected, the purifier has told its control state (off, waiting for the user).
        return arrive("the purifier's connection", [home, purifier] {
            if (!purifier->isConnected() || home->carModeAndPeoples->text().empty()) return false;
            for (const auto& exchange : purifier->transcript()) {
                if (exchange.text.starts_with(">CtrStat-")) return true;
            }
            return false;
        });
    }

    bool controlOn() {
        begin("control-on", "Intelligent control on, from the left menu");
        auto container = kit::SideMenuController::shared();
        user("opens the left menu");
        container->openMenu(kit::MenuSide::Left);
        settle(kit::SideMenuController::kRevealDuration + 0.1);
        auto menu = std::dynamic_pointer_cast<LeftMenuViewController>(container->leftMenu());
        if (!menu || !menu->button) return fail("the left menu's control button");
        if (isControlOpen) {
            user("sees the control already on");
        } else {
            user("taps the control button");
            kit::Interaction::tap(menu->button);
        }
        return arrive("the control on", [] { return isControlOpen; });
    }

    bool modeAndPassengers() {
        begin("mode-passengers", "Driving mode and passengers, from the right menu");
        auto container = kit::SideMenuController::shared();
        user("opens the right menu");
        container->openMenu(kit::MenuSide::Right);
        settle(kit::SideMenuController::kRevealDuration + 0.1);
        auto menu = std::dynamic_pointer_cast<RightMenuViewController>(container->rightMenu());
        if (!menu) return fail("the right menu");
        const int modeBefore = modeType;
        const int mode = modeBefore == 2 ? 3 : 2;
        // A times card out of its use period asks first to start one; the choice is then made
        // again.
        const kit::IndexPath modeRow{RightMenuViewController::kModes, mode};
        for (int tries = 0; tries < 2 && modeType != mode; ++tries) {
            user("chooses the driving mode \"" + rowText(*menu, modeRow) + "\"");
            kit::Interaction::pickRow(menu->tableView(), modeRow);
            answerAlerts();
            settle(1.0, [mode] { return modeType == mode; });
        }
        if (!arrive("the new driving mode", [mode] { return modeType == mode; }, false)) return false;
        const kit::IndexPath passengersRow{RightMenuViewController::kPassengers, 1};
        user("chooses \"" + rowText(*menu, passengersRow) + "\"");
        kit::Interaction::pickRow(menu->tableView(), passengersRow);
        answerAlerts();
        return arrive("two passengers", [] { return peopleInt == 2; });
    }

    bool outdoorWeather() {
        begin("weather", "The outdoor air and the weather, refreshed");
        auto container = kit::SideMenuController::shared();
        user("closes the right menu");
        container->closeMenu();
        settle(kit::SideMenuController::kRevealDuration + 0.1);
        auto home = top<HomeViewController>();
        auto button = home ? home->loadingHUDRoundButton.lock() : nullptr;
        if (!button) return fail("the refresh button");
        auto& weather = TWWeatherData::sharedWeatherData();
        const auto answered = weather.answeredRequests();
        user("taps the refresh button");
        kit::Interaction::tap(button);
        return arrive("the weather's answer", [&weather, answered] {
            return weather.answeredRequests() > answered;
        });
    }

    bool history() {
        begin("history", "The particle history of the last 24 hours");
        auto home = top<HomeViewController>();
        if (!home || !home->carOutCountsButton) return fail("the dashboard's outdoor counts");
        user("taps the outdoor particle counts");
        kit::Interaction::tap(home->carOutCountsButton);
        return arrive("the history's records", [] {
            auto screen = top<ViewController1>();
            return screen && !screen->pmArray.empty();
        });
    }

    bool cardCentre() {
        begin("card-centre", "The service-card centre");
        // The history's back button sits in the navigation bar.
        auto back = top<ViewController1>()
                        ? kit::Interaction::findButton(kit::Window::keyWindow(), "返回")
                        : nullptr;
        if (!back) return fail("the history's back button");
        user("taps \"返回\"");
        kit::Interaction::tap(back);
        if (!arrive("the dashboard", [] { return top<HomeViewController>() != nullptr; }, false))
            return false;
        settle(0.5);
        if (!openLeftMenuRow(kCardsRow, "充值缴费")) return false;
        return arrive("the service cards", [] {
            auto screen = top<TWChargesCenterViewController>();
            return screen && screen->mTableView && screen->mTableView->numberOfRowsInSection(0) > 0;
        });
    }

    bool rechargeCentre() {
        begin("recharge-centre", "The recharge centre: the cards for sale");
        auto centre = top<TWChargesCenterViewController>();
        auto cell = std::dynamic_pointer_cast<TWChargesCenterTableViewCell>(
            centre ? centre->mTableView->cellForRow({0, 0}) : nullptr);
        if (!cell || !cell->buttonCherges) return fail("the first vehicle's recharge button");
        user("taps the recharge button of the first vehicle");
        kit::Interaction::tap(cell->buttonCherges);
        if (!arrive("the recharge centre", [] {
                auto screen = top<TWVoucherCenterViewController>();
                return screen && !screen->onlineArray.empty();
            }, false)) {
            return false;
        }
        settle(0.5);
        auto voucher = top<TWVoucherCenterViewController>();
        user("taps \"" + voucher->groupbuyButton->currentTitle() + "\"");
        kit::Interaction::tap(voucher->groupbuyButton);
        settle(0.5);
        snapshot(current_.id, current_.title);
        return true;
    }

    bool purchase() {
        begin("purchase", "Buying a month card: the payment method");
        auto voucher = top<TWVoucherCenterViewController>();
        if (!voucher) return fail("the recharge centre");
        // The month card, when it is on sale; else the first card.
        int row = 0;
        for (std::size_t i = 0; i < voucher->onlineArray.size(); ++i) {
            if (kit::describeKey(voucher->onlineArray[i], "cardType") == "3") row = static_cast<int>(i);
        }
        user("chooses the card \"" + kit::describeKey(voucher->onlineArray[row], "cardName") + "\"");
        kit::Interaction::pickRow(voucher->onLineTableView, {0, row});
        if (!arrive("the purchase", [] { return top<ChoosePayViewController>() != nullptr; }, false))
            return false;
        settle(0.5);
        auto screen = top<ChoosePayViewController>();
        user("chooses the Alipay app");
        kit::Interaction::tap(screen->choose1);
        settle(0.5);
        snapshot(current_.id, current_.title);
        return true;
    }

    bool paid() {
        begin("paid", "Paid through the payment provider, reported, credited");
        auto screen = top<ChoosePayViewController>();
        if (!screen) return fail("the purchase");
        user("taps \"" + screen->okButton->currentTitle() + "\"");
        kit::Interaction::tap(screen->okButton);
        auto& provider = world_->paymentProvider();
        if (!arrive("the payment's success", [&provider] {
                return top<PaySucceedViewController>() != nullptr && !provider.payments().empty();
            }, false)) {
            return false;
        }
        const auto payment = provider.payments().back();
        line("provider", "took " + payment.totalFee + " yuan for the order " + payment.tradeNo +
                             (payment.merchantSignatureValid ? " (merchant signature valid)" : ""));
        settle(1.0);
        snapshot(current_.id, current_.title);
        return true;
    }

    bool orders() {
        begin("orders", "The orders");
        auto container = kit::SideMenuController::shared();
        auto buttons = top<PaySucceedViewController>() && container->navigationBar()->leftView()
                           ? kit::Interaction::findViews<kit::Button>(container->navigationBar()->leftView())
                           : std::vector<std::shared_ptr<kit::Button>>{};
        if (buttons.empty()) return fail("the success screen's back button");
        user("taps the back button");
        kit::Interaction::tap(buttons.front());
        if (!arrive("the dashboard", [] { return top<HomeViewController>() != nullptr; }, false))
            return false;
        settle(0.5);
        if (!openLeftMenuRow(kCardsRow, "充值缴费")) return false;
        if (!arrive("the service cards", [] { return top<TWChargesCenterViewController>() != nullptr; },
                    false)) {
            return false;
        }
        settle(0.5);
        auto centre = top<TWChargesCenterViewController>();
        user("taps \"" + centre->orderButton->currentTitle() + "\"");
        kit::Interaction::tap(centre->orderButton);
        return arrive("the orders", [] {
            auto screen = top<MyOrderViewController>();
            return screen && !screen->couponArry.empty();
        });
    }

    bool messages() {
        begin("messages", "The message centre");
        auto back = kit::Interaction::findButton(kit::Window::keyWindow(), "返回");
        if (top<MyOrderViewController>() && back) {
            user("taps \"返回\"");
            kit::Interaction::tap(back);
            settle(1.0);
        }
        if (!openLeftMenuRow(kMessagesRow, "我的消息")) return false;
        return arrive("the messages", [] {
            auto screen = top<TWMyMessageViewController>();
            return screen && !(screen->couponArry.empty() && screen->groupbuyArry.empty());
        });
    }

    bool settings() {
        begin("settings", "The settings");
        if (!openLeftMenuRow(kSettingsRow, "设置")) return false;
        return arrive("the settings", [] { return top<TWInstallViewController>() != nullptr; });
    }

    bool logOut() {
        begin("log-out", "Log-out, back to the log-in screen");
        auto screen = top<TWInstallViewController>();
        if (!screen || !screen->logoutButton) return fail("the log-out button");
        user("taps \"" + screen->logoutButton->currentTitle() + "\"");
        kit::Interaction::tap(screen->logoutButton);
        settle(0.3);
        auto alert = kit::Interaction::topAlert();
        if (!alert || alert->numberOfButtons() < 2) return fail("the log-out's confirmation");
        line("app", "alert: " + alert->title());
        user("presses \"" + alert->buttonTitleAtIndex(1) + "\"");
        kit::Interaction::pressAlertButton(1);
        return arrive("the log-in screen", [] { return top<LoginViewController>() != nullptr; });
    }

    // --- Driving ---

    // Opens the left menu and picks one of its rows.
    bool openLeftMenuRow(int row, const std::string& text) {
        auto container = kit::SideMenuController::shared();
        user("opens the left menu");
        container->openMenu(kit::MenuSide::Left);
        settle(kit::SideMenuController::kRevealDuration + 0.1);
        auto menu = std::dynamic_pointer_cast<LeftMenuViewController>(container->leftMenu());
        if (!menu || container->openMenuSide() != kit::MenuSide::Left) return fail("the left menu");
        user("taps \"" + text + "\"");
        if (!kit::Interaction::pickRow(menu->tableView, {0, row})) return fail("the row " + text);
        return true;
    }

    static std::string rowText(RightMenuViewController& menu, kit::IndexPath path) {
        if (path.section < 0 || path.section >= static_cast<int>(menu.dataArray.size())) return {};
        const auto& rows = menu.dataArray[path.section];
        if (path.row < 0 || path.row >= static_cast<int>(rows.size())) return {};
        return rows[path.row].is_string() ? rows[path.row].get<std::string>() : rows[path.row].dump();
    }

    // Presses the first button of each alert that comes up, as a person acknowledging it would.
    void answerAlerts() {
        for (int i = 0; i < 5; ++i) {
            settle(0.3);
            auto alert = kit::Interaction::topAlert();
            if (!alert) return;
            line("app", "alert: " + alert->title() + (alert->message().empty() ? "" : " — " + alert->message()));
            const int index = alert->numberOfButtons() > 1 ? 1 : 0;
            user("presses \"" + alert->buttonTitleAtIndex(index) + "\"");
            kit::Interaction::pressAlertButton(index);
        }
    }

    // Lets `seconds` of virtual time pass in small steps. Before each step the loop takes in
    // what came from the server over loopback meanwhile, waiting a few real milliseconds at most.
    void settle(double seconds, const std::function<bool()>& done = {}) {
        for (double passed = 0; passed < seconds; passed += kStep) {
            kit::RunLoop::runUntil(done ? done : [] { return false; }, kSocketSlice);
            kit::RunLoop::runFor(kStep);
            flushRequests();
        }
    }

    // Runs until `done` holds, then lets the screen come to rest and takes its picture (unless
    // `picture` is false). False, with the error set, when it never held.
    bool arrive(const std::string& what, const std::function<bool()>& done, bool picture = true) {
        double waited = 0;
        while (!done()) {
            if (waited >= kStepLimit) return fail(what);
            settle(kStep, done);
            waited += kStep;
        }
        flushRequests();
        if (!picture) return true;
        // Animations and follow-up replies come to rest.
        settle(1.0);
        snapshot(current_.id, current_.title);
        return true;
    }

    // Stops the tour with the step's picture as far as it got.
    bool fail(const std::string& what) {
        result_.error = "step \"" + current_.id + "\": " + what + " did not show";
        snapshot(current_.id, current_.title + " (stopped: " + what + " did not show)");
        return false;
    }

    void flushRequests() {
        if (!world_) return;
        auto requests = world_->server().requests();
        for (std::size_t i = seenRequests_; i < requests.size(); ++i) line("app -> server", describe(requests[i]));
        seenRequests_ = requests.size();
    }

    void begin(std::string id, std::string title) {
        flushRequests();
        current_ = Step{std::move(id), std::move(title), {}, {}};
        std::lock_guard lock(mutex_);
        if (options_.print) std::printf("\n== %s ==\n", current_.title.c_str());
    }

    void user(const std::string& what) { line("user", what); }

    void line(std::string_view who, std::string_view text) {
        const double t = kit::toSeconds(kit::RunLoop::now() - start_);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%8.3f s  ", t);
        std::string whoText(who);
        if (whoText.size() < 18) whoText.resize(18, ' ');
        std::string text2 = std::string(stamp) + whoText + " " + std::string(text);
        std::lock_guard lock(mutex_);
        if (options_.print) {
            std::printf("%s\n", text2.c_str());
            std::fflush(stdout);
        }
        current_.transcript.push_back(std::move(text2));
    }

    void snapshot(const std::string& id, const std::string& title) {
        flushRequests();
        auto window = kit::Window::keyWindow();
        Step step;
        {
            std::lock_guard lock(mutex_);
            step = Step{id, title, {}, std::move(current_.transcript)};
            current_.transcript.clear();
        }
        char name[64];
        std::snprintf(name, sizeof name, "%02zu-%s.png", result_.steps.size() + 1, id.c_str());
        step.picture = options_.output / name;
        if (window) {
            window->layoutIfNeeded();
            kit::ViewRenderer::writePNG(*window, 2.0, step.picture.string());
        }
        {
            std::lock_guard lock(mutex_);
            if (options_.print) std::printf("           picture    %s\n", step.picture.c_str());
        }
        if (options_.onStep) options_.onStep(step, window);
        result_.steps.push_back(std::move(step));
    }

    void writeIndex() {
        const auto path = options_.output / "index.html";
        std::ofstream out(path);
        out << "<!DOCTYPE html>\n<html lang=\"zh\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<title>NuBrisa: the tour</title>\n<style>\n"
               "body { font-family: sans-serif; background: #f4f4f4; margin: 2em; }\n"
               "section { display: flex; gap: 2em; align-items: flex-start; margin-bottom: 3em; }\n"
               "img { width: 320px; height: 568px; box-shadow: 0 0 8px #888; }\n"
               "pre { font-size: 12px; white-space: pre-wrap; }\n"
               "</style>\n</head>\n<body>\n<h1>NuBrisa: the tour</h1>\n";
        for (const auto& step : result_.steps) {
            out << "<section>\n<img src=\"" << escapeHtml(step.picture.filename().string())
                << "\" alt=\"" << escapeHtml(step.title) << "\">\n<div>\n<h2>"
                << escapeHtml(step.title) << "</h2>\n<pre>";
            for (const auto& text : step.transcript) out << escapeHtml(text) << "\n";
            out << "</pre>\n</div>\n</section>\n";
        }
        out << "</body>\n</html>\n";
        if (!out) {
            result_.ok = false;
            if (!result_.error.empty()) result_.error += "; ";
            result_.error += "cannot write " + path.string();
            return;
        }
        if (options_.print) std::printf("\nWrote %s\n", path.c_str());
    }

    const Options& options_;
    Result result_;
    Step current_;
    std::mutex mutex_;
    kit::TimePoint start_;
    std::unique_ptr<sim::World> world_;
    std::shared_ptr<AppDelegate> delegate_;
    std::size_t seenRequests_ = 0;
};

}  // namespace

std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

Result run(const Options& options) { return Walk(options).run(); }

}  // namespace tour
