/*
 * Drives the launched app through a fixed tour of its screens on a manual virtual clock, against
 * an embedded simulated world of server, purifiers and payment provider, and records each screen
 * as a PNG picture with a transcript. Walk::run installs the manual run loop and a stall handler,
 * runs walk() and finish() inside a scoped data folder, then writes index.html over every recorded
 * step. Each step calls begin(), acts through kit::Interaction, and waits in arrive() until a
 * predicate on the top screen holds; arrive() or snapshot() then closes the step. All transcript
 * lines go to the current step through line(), which first writes out the server requests seen
 * since the last flush, so each request appears before the replies it caused.
 */
#include "program/tour/Tour.h"

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "account/cards/MyOrderTableViewCell.h"
#include "account/cards/MyOrderViewController.h"
#include "account/cards/TWChargesCenterTableViewCell.h"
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
#include "app/net/RZReachabilityManager.h"
#include "app/store/NBUserModel.h"
#include "app/views/UserGuideViewController.h"
#include "device/dashboard/Globals.h"
#include "device/dashboard/HomeViewController.h"
#include "device/dashboard/LeftMenuViewController.h"
#include "device/dashboard/RightMenuViewController.h"
#include "device/history/KDLineGraphView.h"
#include "device/history/ViewController1.h"
#include "device/weather/TWWeatherData.h"
#include "kit/core/Clock.h"
#include "kit/core/Log.h"
#include "kit/core/ManualClockRunLoop.h"
#include "kit/core/Random.h"
#include "kit/core/RunLoop.h"
#include "kit/net/ManualReachabilitySource.h"
#include "kit/render/ViewRenderer.h"
#include "kit/services/Application.h"
#include "kit/services/ShareService.h"
#include "kit/services/ShareSheetView.h"
#include "kit/store/ScopedDataFolder.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Toast.h"
#include "kit/ui/Window.h"
#include "program/AppDelegate.h"
#include "program/Launch.h"
#include "sim/world/World.h"

namespace tour {

namespace {

// Virtual time a step may take before its screen counts as missing.
constexpr double kStepLimit = 30;
// Virtual time moves in steps of this size while the tour waits.
constexpr double kStep = 0.1;
// The demo account of the stand-in server, the password the tour gives it through the password
// recovery (with the code the server issues), and back through the password change.
constexpr const char* kLoginName = "13800138000";
constexpr const char* kPassword = "demo1234";
// The log-in step types this password, and the password change later gives it as the old one, so
// the recovery, log-in and settings steps must agree on it.
constexpr const char* kRecoveredPassword = "brisa2016";
constexpr const char* kVerificationCode = "123456";
// The left menu's rows.
constexpr int kCardsRow = 1;
// Row numbers in section 0 of the left menu's table, passed to openLeftMenuRow.
constexpr int kMessagesRow = 2;
// Used by settings(); the row's title text is passed alongside only for the transcript.
constexpr int kSettingsRow = 3;
// The settings' rows.
constexpr kit::IndexPath kPasswordRow{0, 1};
constexpr kit::IndexPath kHelpRow{1, 0};
// Reached only after tapBack from the help page and a rest on the settings.
constexpr kit::IndexPath kAboutRow{1, 1};
// Row 2 of section 1, so dataArray[1] needs at least three entries or the step fails.
constexpr kit::IndexPath kVersionRow{1, 2};
// The purifier of the account's first vehicle, the one the right menu chooses.
constexpr const char* kFirstSerial = "NuBrisa-A1";
// Its filter has run long enough for the first replacement reminder.
constexpr int kFilterMinutes = 347;
// The recharge report after a payment.
constexpr const char* kRechargeReportPath = "/nubrisa/cardAction/onelineRechargeDevice";
// The payment-method buttons' tags: the Alipay app and the bank remittance.
constexpr int kAlipayApp = 0;
// chooseMonthCard treats only this tag specially; any other value, kAlipayApp included, chooses
// the screen's choose1 button.
constexpr int kRemittance = 3;
// What the line graph of the particle history takes to draw its axes and its line and to scroll
// to the newest hours.
constexpr double kGraphSettles =
    std::max(KDLineGraphView::kLineAnimationDuration, KDLineGraphView::kScrollAnimationDuration) +
    KDLineGraphView::kAxisAnimationDuration + 0.5;
// Pushes, pops and the side menus' reveal take at most this long.
constexpr double kTransition = 1.0;

// Casts each char to unsigned char before std::tolower, since a negative char value would be out
// of tolower's range; "NewPwd" becomes "newpwd".
std::string lowercase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A request as the transcript shows it: the path and its decoded query, with the value of any
// password-like parameter left out.
std::string describe(const sim::RecordedRequest& request) {
    // The path is followed by '?' before the first parameter and '&' before the others; with query
    // {phone: "1", newPWD: "x"} the text is "/p?phone=1&newPWD=(hidden)". Names are kept as given,
    // and only the matching is case-insensitive.
    std::string text = request.path;
    char separator = '?';
    for (const auto& [name, value] : request.query) {
        const std::string key = lowercase(name);
        // A substring match, so "oldPassword", "rePwd" and "PASSWORD" are all hidden.
        const bool secret = key.find("password") != std::string::npos ||
                            key.find("pwd") != std::string::npos;
        // Parameters come in the query container's own iteration order.
        text += separator + name + "=" + (secret ? std::string("(hidden)") : value);
        separator = '&';
    }
    return text;
}

// The top view controller of the shared side-menu container as T; null when there is no container
// or the top screen is not a T. Most arrival predicates in this file are built on it.
template <typename T>
std::shared_ptr<T> top() {
    auto container = kit::SideMenuController::shared();
    return container ? std::dynamic_pointer_cast<T>(container->topViewController()) : nullptr;
}

// The service-card centre on top, with its vehicles' cards listed.
bool serviceCardsListed() {
    // A screen alone is not enough: its rows appear only once the card list has been loaded, so
    // this waits for at least one row in section 0.
    auto screen = top<TWChargesCenterViewController>();
    return screen && screen->mTableView && screen->mTableView->numberOfRowsInSection(0) > 0;
}

// The recharge button of the first vehicle in the service-card centre on top; null without one.
std::shared_ptr<kit::Button> firstRechargeButton() {
    // Looks at row 0 of section 0 only, so the first vehicle listed is the one recharged.
    auto centre = top<TWChargesCenterViewController>();
    auto cell = std::dynamic_pointer_cast<TWChargesCenterTableViewCell>(
        centre ? centre->mTableView->cellForRow({0, 0}) : nullptr);
    // Null also when the cell at that row is not a TWChargesCenterTableViewCell.
    return cell ? cell->buttonCherges : nullptr;
}

// One tour run. Result is moved out of result_ at the end of run(), so each Walk runs once.
// options_ is held by reference, so the Options passed in must outlive the Walk.
class Walk {
public:
    explicit Walk(const Options& options) : options_(options) {}

    // Order matters here: the run loop is installed before start_ is read and before the app
    // launches, so every timestamp and every timer runs on the virtual clock.
    Result run() {
        std::error_code folderError;
        // The output folder comes first; if it cannot be made, run() returns with the error set
        // before any run loop, world or app exists.
        std::filesystem::create_directories(options_.output, folderError);
        if (folderError) {
            result_.error = "cannot create " + options_.output.string() + ": " + folderError.message();
            return std::move(result_);
        }
        kit::RunLoop::install(std::make_shared<kit::ManualClockRunLoop>());
        // Transcript times are measured from this point of virtual time.
        start_ = kit::RunLoop::now();
        // A reply that never came while virtual time had to move on spoils the rest of the walk.
        std::vector<std::string> stalls;
        // The handler captures `stalls` by reference; that is sound because the previous handler
        // is put back before run() returns. Each stall is also written into the current step's
        // transcript.
        auto previousStallHandler = kit::RunLoopImplementation::setStallHandler([&](const std::string& what) {
            line("tour", what);
            stalls.push_back(what);
        });
        {
            // The data folder lives only inside this block; walk() and finish() both run in it, so
            // the app is terminated before the folder goes.
            kit::ScopedDataFolder data;
            walk();
            finish();
        }
        // The manual run loop stays installed through finish(), which still needs it for
        // termination.
        kit::RunLoop::uninstall();
        // Whatever runs after the walk in this process gets its own handler back.
        kit::RunLoopImplementation::setStallHandler(std::move(previousStallHandler));
        if (!stalls.empty()) {
            // Stalls mark the run as failed even when every step arrived, and their texts are
            // joined with "; " after any step error.
            result_.ok = false;
            for (const auto& what : stalls) result_.error += (result_.error.empty() ? "" : "; ") + what;
        }
        // Reached after both success and failure, so a tour that stopped part way still gets an
        // index of the steps recorded so far.
        writeIndex();
        return std::move(result_);
    }

private:
    // Sets up the world and runs the steps in order; result_.ok is set true only when the whole
    // chain returns true.
    void walk() {
        // App log output becomes "app console" lines in the current step's transcript.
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
        // On failure only the error text is copied, and walk() returns before any step.
        if (!world_) {
            result_.error = error;
            return;
        }
        // World events go into the transcript under the name the world gives.
        world_->setObserver([this](std::string_view who, std::string_view text) { line(who, text); });
        // The purifiers wait with their intelligent control off, for the user to switch it on.
        for (const auto& purifier : world_->purifiers()) {
            purifier->setControlOn(false);
            purifier->setRunningShare(sim::SimulatedPurifier::Loop::Inner, 35);
        }
        // The filter time is set only on the first vehicle's purifier; without that serial nothing
        // happens here and filterReminder() fails later.
        if (auto first = world_->purifier(kFirstSerial)) first->setFilterMinutes(kFilterMinutes);
        // The outdoor counts' random parts, the same on every run.
        kit::Random::shared().seed(2016);

        // Short-circuit order is the script: each step expects the screen the one before it left
        // on top. The first false return stops the tour, with the error already set through
        // fail().
        if (!firstLaunch() || !guide() || !passwordRecovery() || !logIn() || !filterReminder() ||
            !vehicles() || !purifierConnected() || !controlOn() || !modeAndPassengers() ||
            !outdoorWeather() || !history() || !share() || !cardCentre() || !networkError() ||
            !rechargeCentre() || !purchase() || !paid() || !paymentFailed() || !remittance() ||
            !orders() || !messages() || !settings() || !logOut()) {
            return;
        }
        result_.ok = true;
    }

    // Runs whether or not the walk finished. The registered screens are listed first, and the
    // observer and log writer are cleared before the app and world are destroyed, so no callback
    // reaches this Walk during teardown.
    void finish() {
        recordRegisteredScreens();
        if (world_) world_->setObserver({});
        kit::setLogWriter({});
        // Termination only when the app was actually launched.
        if (delegate_) kit::Application::shared().terminate();
        delegate_.reset();
        world_.reset();
    }

    // --- The steps ---

    bool firstLaunch() {
        // The step title and the step id are what snapshot later uses for the picture's caption
        // and file name.
        begin("first-launch", "First launch: the guide, picture 1 of 5");
        user("opens the app for the first time");
        delegate_ = launchApplication();
        // arrive() takes the picture, so the first step is recorded here.
        return arrive("the guide", [] { return top<UserGuideViewController>() != nullptr; });
    }

    // Page 0 is on screen after launch, so the loop swipes to pages 1 up to kPageCount - 1; the
    // shown number is page + 1, so page 1 becomes step "guide-2".
    bool guide() {
        auto guide = top<UserGuideViewController>();
        std::vector<std::shared_ptr<kit::ScrollView>> scroll;
        if (guide) scroll = kit::Interaction::findViews<kit::ScrollView>(guide->view());
        // Fails when no guide is on top, because then no scroll view is searched.
        if (scroll.empty()) return fail("the guide's pictures");
        for (int page = 1; page < UserGuideViewController::kPageCount; ++page) {
            const std::string number = std::to_string(page + 1);
            begin("guide-" + number, "The guide, picture " + number + " of 5");
            user("swipes to picture " + number);
            // The first scroll view found under the guide's view is taken as the picture strip.
            kit::Interaction::dragToPage(scroll.front(), page);
            if (!arrive("picture " + number,
                        [guide, page] { return guide->myPageControl()->currentPage() == page; })) {
                return false;
            }
        }
        begin("log-in", "The log-in screen");
        user("taps the enter area");
        // The enter area is taken to be the last button inside the scroll view; a failed tap stops
        // the tour as well.
        auto buttons = kit::Interaction::findViews<kit::Button>(scroll.front());
        if (buttons.empty() || !kit::Interaction::tap(buttons.back())) return fail("the enter area");
        return arrive("the log-in screen", [] { return top<LoginViewController>() != nullptr; });
    }

    // Two pictures: one after the code is requested, one back at the log-in after the new password
    // is submitted.
    bool passwordRecovery() {
        begin("password-recovery", "Password recovery: the verification code asked for");
        auto login = top<LoginViewController>();
        if (!login || !login->forgotPassword) return fail("the forgot-password button");
        tapTitled(login->forgotPassword);
        // arriveAndRest lets the push finish before typing, and takes no picture.
        if (!arriveAndRest("the password recovery",
                           [] { return top<TWForgotPasswordViewController>() != nullptr; }))
            return false;
        auto screen = top<TWForgotPasswordViewController>();
        user(std::string("types the name ") + kLoginName);
        kit::Interaction::typeText(screen->userName, kLoginName);
        tapTitled(screen->verificationCodeBtn);
        // The screen's rootDict gets a value once the code request is answered, which marks the
        // end of the first part of this step.
        if (!arrive("the verification code", [screen] { return screen->rootDict().has_value(); })) {
            return false;
        }

        begin("password-recovered", "Password recovery: the new password set, back at the log-in");
        user(std::string("types the code ") + kVerificationCode + " from the text message");
        kit::Interaction::typeText(screen->verificationCode, kVerificationCode);
        user("types a new password, twice");
        kit::Interaction::typeText(screen->passWord, kRecoveredPassword);
        kit::Interaction::typeText(screen->rePassWord, kRecoveredPassword);
        tapTitled(screen->okBtn);
        return arrive("the log-in screen", [] { return top<LoginViewController>() != nullptr; });
    }

    bool logIn() {
        begin("log-in-typed", "Log-in: name and new password typed");
        // Waits first for toasts from the recovery to go, so they do not show in the typed
        // picture.
        if (!noticesGone()) return false;
        auto login = top<LoginViewController>();
        if (!login) return fail("the log-in screen");
        user(std::string("types the name ") + kLoginName);
        // Fields are cleared before typing, since they may hold text from earlier.
        kit::Interaction::clearText(login->userName);
        kit::Interaction::typeText(login->userName, kLoginName);
        user("types the new password");
        kit::Interaction::clearText(login->passWord);
        kit::Interaction::typeText(login->passWord, kRecoveredPassword);
        settle(0.5);
        // The picture is taken by hand for the typed state; begin() for the dashboard comes after
        // it, so the typing lines stay with this picture.
        snapshot(current_.id, current_.title);
        begin("dashboard", "Logged in: the dashboard");
        tapTitled(login->loginBtn);
        return arrive("the dashboard", [] { return top<HomeViewController>() != nullptr; });
    }

    bool filterReminder() {
        begin("filter-reminder", "The purifier connected: its filter reminder");
        auto purifier = world_->purifier(kFirstSerial);
        if (!purifier) return fail("the first vehicle's purifier");
        // Connected, the purifier tells its filter time, which is due for the first reminder.
        return arrive("the filter reminder", [purifier] {
            // Both must hold: the connection, and an alert on top, which is read as the filter
            // reminder.
            return purifier->isConnected() && kit::Interaction::topAlert() != nullptr;
        });
    }

    bool vehicles() {
        begin("vehicles", "The vehicles, in the right menu");
        auto alert = kit::Interaction::topAlert();
        if (!alert) return fail("the filter reminder");
        // The alert's title and message are logged before it is dismissed, since it is gone
        // afterwards.
        line("app", "alert: " + alert->title() + " — " + alert->message());
        user("presses \"" + alert->buttonTitleAtIndex(0) + "\"");
        kit::Interaction::pressAlertButton(0);
        settle(0.5);
        auto container = kit::SideMenuController::shared();
        // Waits, without a picture, for the user model to hold at least one vehicle, so the right
        // menu has rows to show.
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
            // The mode-and-passengers label must be filled too, so the dashboard shows the
            // purifier's state in the picture.
            if (!purifier->isConnected() || home->carModeAndPeoples->text().empty()) return false;
            for (const auto& exchange : purifier->transcript()) {
                // Scans the whole exchange log of the purifier for any line starting with this
                // prefix.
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
        // The wait is a little longer than the menu's reveal, so the menu is fully open before its
        // button is read.
        settle(kit::SideMenuController::kRevealDuration + 0.1);
        auto menu = std::dynamic_pointer_cast<LeftMenuViewController>(container->leftMenu());
        if (!menu || !menu->button) return fail("the left menu's control button");
        // isControlOpen is a shared flag; when it is already on, nothing is tapped and the arrival
        // holds at once.
        if (isControlOpen) {
            user("sees the control already on");
        } else {
            user("taps the control button");
            kit::Interaction::tap(menu->button);
        }
        return arrive("the control on", [] { return isControlOpen; });
    }

    bool modeAndPassengers() {
        begin("times-card", "A driving mode on a times card: start a use?");
        auto container = kit::SideMenuController::shared();
        user("opens the right menu");
        container->openMenu(kit::MenuSide::Right);
        settle(kit::SideMenuController::kRevealDuration + 0.1);
        auto menu = std::dynamic_pointer_cast<RightMenuViewController>(container->rightMenu());
        if (!menu) return fail("the right menu");
        // Picks a mode other than the current one, so the choice always changes something:
        // modeType 2 gives mode 3, any other value gives 2.
        const int mode = modeType == 2 ? 3 : 2;
        // The first vehicle's times card is out of its use period: the choice asks first to
        // start one, and is then made again.
        const kit::IndexPath modeRow{RightMenuViewController::kModes, mode};
        user("chooses the driving mode \"" + rowText(*menu, modeRow) + "\"");
        kit::Interaction::pickRow(menu->tableView(), modeRow);
        // The times card's question is required here; if no alert comes the tour stops.
        if (!arrive("the times card's question",
                    [] { return kit::Interaction::topAlert() != nullptr; }))
            return false;
        // answerAlerts dismisses the question and any alert that follows it.
        answerAlerts();
        begin("mode-passengers", "Driving mode and passengers, from the right menu");
        // At most two more tries: each waits up to one second of virtual time for the mode to
        // change, and picks the row again only if it has not.
        for (int tries = 0; tries < 2 && modeType != mode; ++tries) {
            settle(1.0, [mode] { return modeType == mode; });
            if (modeType == mode) break;
            user("chooses the driving mode \"" + rowText(*menu, modeRow) + "\" again");
            kit::Interaction::pickRow(menu->tableView(), modeRow);
            answerAlerts();
        }
        // A final wait of up to kStepLimit, without a picture, before the passengers.
        if (!arrive("the new driving mode", [mode] { return modeType == mode; }, false)) return false;
        // Row 1 of the passengers section, which the arrival below expects to mean two passengers.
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
        // The refresh button is held weakly by the dashboard, so it is locked and may be gone.
        auto button = home ? home->loadingHUDRoundButton.lock() : nullptr;
        if (!button) return fail("the refresh button");
        auto& weather = TWWeatherData::sharedWeatherData();
        // The count is taken before the tap, so arrival means a new answer; with 3 answered
        // before, the step waits for 4.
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
        // No picture on arrival: the graph is still animating when the records first appear.
        if (!arrive(
                "the history's records",
                [] {
                    auto history = top<ViewController1>();
                    return history && !history->pmArray.empty();
                },
                false)) {
            return false;
        }
        // The line graph draws its axes and its line, then scrolls to the newest hours.
        settle(kGraphSettles);
        // Taken after the graph's own settle: with say a 1.5 s line, a 1.0 s scroll and a 0.5 s
        // axis, kGraphSettles is 1.5 + 0.5 + 0.5 = 2.5 s.
        snapshot(current_.id, current_.title);
        return true;
    }

    bool share() {
        begin("share", "The share sheet, from the dashboard");
        // The history's back button sits in the navigation bar.
        auto back = top<ViewController1>()
                        ? kit::Interaction::findButton(kit::Window::keyWindow(), "返回")
                        : nullptr;
        // Null when the history is not on top, since the search is then skipped, and also when no
        // button with that title is in the key window.
        if (!back) return fail("the history's back button");
        user("taps \"返回\"");
        kit::Interaction::tap(back);
        // Waits for the dashboard and lets the pop finish before its share button is read.
        if (!backOnDashboard()) return false;
        auto home = top<HomeViewController>();
        if (!home->shareButton) return fail("the share button");
        user("taps the share button");
        kit::Interaction::tap(home->shareButton);
        auto& service = kit::ShareService::shared();
        // The share service's sheet has a value once the sheet is up; arrival pictures it.
        if (!arrive("the share sheet", [&service] { return service.sheet().has_value(); }))
            return false;

        begin("share-failed", "Shared to WeChat friends: WeChat is not installed");
        // The button is found by the platform's display name, the same text the sheet shows.
        const std::string wechat(kit::sharePlatformName(kit::SharePlatform::WechatSession));
        user("taps \"" + wechat + "\"");
        if (!kit::Interaction::tap(kit::Interaction::findButton(kit::Window::keyWindow(), wechat)))
            return fail("the sheet's " + wechat + " button");
        // An alert is expected as the share's answer; its first button dismisses it.
        if (!arrive("the share's answer", [] { return kit::Interaction::topAlert() != nullptr; }))
            return false;
        auto alert = kit::Interaction::topAlert();
        line("app", "alert: " + alert->title());
        user("presses \"" + alert->buttonTitleAtIndex(0) + "\"");
        kit::Interaction::pressAlertButton(0);
        // A short rest lets the alert go before the next step begins.
        settle(0.5);
        return true;
    }

    bool cardCentre() {
        begin("card-centre", "The service-card centre");
        if (!openLeftMenuRow(kCardsRow, "充值缴费")) return false;
        // The cards must be listed, since networkError taps the first one's recharge button next.
        return arrive("the service cards", serviceCardsListed);
    }

    bool networkError() {
        begin("network-error", "Recharging without a network: the network-error page");
        auto recharge = firstRechargeButton();
        if (!recharge) return fail("the first vehicle's recharge button");
        line("world", "the phone loses its network");
        // Set to unreachable before the tap, so the app's check sees no network.
        setNetworkReachable(false);
        user("taps the recharge button of the first vehicle");
        kit::Interaction::tap(recharge);
        const bool shown = arrive("the network-error page",
                                  [] { return top<NetworkingfailureViewController>() != nullptr; });
        line("world", "the network is back");
        // The network comes back before the result is checked, so it is restored whether or not
        // the page showed.
        setNetworkReachable(true);
        if (!shown) return false;
        // After the page, the back button returns to the service-card centre, which is awaited
        // without a picture.
        if (!tapBack()) return false;
        return arrive(
            "the service cards", [] { return top<TWChargesCenterViewController>() != nullptr; },
            false);
    }

    bool rechargeCentre() {
        begin("prepaid", "The recharge centre: a prepaid card");
        // false: the service-card centre is already on top from the previous step, so the menu is
        // not opened again.
        if (!openRechargeCentre(false)) return false;
        settle(kTransition);
        snapshot(current_.id, current_.title);
        // Two pictures from one screen: the default tab first, then the tab behind groupbuyButton.
        begin("recharge-centre", "The recharge centre: the cards for sale");
        auto voucher = top<TWVoucherCenterViewController>();
        tapTitled(voucher->groupbuyButton);
        settle(kTransition);
        snapshot(current_.id, current_.title);
        return true;
    }

    bool purchase() {
        begin("purchase", "Buying a month card: the payment method");
        // The purchase screen with the method chosen is pictured by hand, since chooseMonthCard
        // takes no picture.
        if (!chooseMonthCard(kAlipayApp)) return false;
        snapshot(current_.id, current_.title);
        return true;
    }

    bool paid() {
        begin("paid", "Paid through the payment provider, reported, credited");
        auto screen = top<ChoosePayViewController>();
        if (!screen) return fail("the purchase");
        // okButton starts the payment with the method chosen in purchase().
        tapTitled(screen->okButton);
        auto& provider = world_->paymentProvider();
        // Both must hold: the success screen and at least one payment recorded by the provider.
        if (!arrive("the payment's success", [&provider] {
                return top<PaySucceedViewController>() != nullptr && !provider.payments().empty();
            }, false)) {
            return false;
        }
        // The last recorded payment is taken as this purchase.
        const auto payment = provider.payments().back();
        line("provider", "took " + payment.totalFee + " yuan for the order " + payment.tradeNo +
                             (payment.merchantSignatureValid ? " (merchant signature valid)" : ""));
        settle(kTransition);
        snapshot(current_.id, current_.title);
        return true;
    }

    bool paymentFailed() {
        begin("payment-cancelled",
              "Another month card: the payment cancelled in the provider's app");
        // From the success screen back to the dashboard, then through the menu again to the
        // recharge centre.
        if (!tapBack()) return false;
        if (!backOnDashboard()) return false;
        line("world", "the user will cancel the next payment in the provider's app");
        // Set before the purchase, so the next payment the provider sees is cancelled.
        world_->setNextPaymentCancelled(true);
        if (!openRechargeCentre(true) || !chooseMonthCard(kAlipayApp)) return false;
        auto screen = top<ChoosePayViewController>();
        tapTitled(screen->okButton);
        if (!arrive("the payment's cancellation",
                    [] { return kit::Interaction::topAlert() != nullptr; }))
            return false;
        // The cancellation alert's text is logged under this step; the next step begins before it
        // is pressed.
        auto alert = kit::Interaction::topAlert();
        line("app", "alert: " + alert->title() + " — " + alert->message());

        begin("payment-failed", "Paid, but the recharge report fails: the failure screen");
        user("presses \"" + alert->buttonTitleAtIndex(0) + "\"");
        kit::Interaction::pressAlertButton(0);
        settle(0.5);
        line("world", "the server fails the recharge report (HTTP 500)");
        // The fault is installed only after the cancellation alert is dismissed, and before
        // okButton is tapped again, so only the second attempt's recharge report meets it.
        world_->server().setFault(kRechargeReportPath, sim::Fault::httpError(500));
        tapTitled(screen->okButton, " again");
        const bool shown = arrive("the payment's failure",
                                  [] { return top<PayFailureViewController>() != nullptr; });
        // Cleared whether or not the failure screen showed, so later recharge reports succeed.
        world_->server().clearFault(kRechargeReportPath);
        line("world", "the server answers the recharge report again");
        return shown;
    }

    bool remittance() {
        begin("remittance", "A month card paid by bank remittance: the summary");
        if (!tapBack()) return false;
        if (!backOnDashboard()) return false;
        // Same path as before, but with the remittance button chosen on the purchase screen.
        if (!openRechargeCentre(true) || !chooseMonthCard(kRemittance)) return false;
        auto screen = top<ChoosePayViewController>();
        tapTitled(screen->okButton);
        if (!arrive("the remittance summary",
                    [] { return top<RemittanceViewController>() != nullptr; }))
            return false;

        begin("remittance-details", "The remittance details, sent for the maker's audit");
        auto summary = top<RemittanceViewController>();
        tapTitled(summary->paidButton);
        if (!arriveAndRest("the remittance details",
                           [] { return top<RemittanceInformationViewController>() != nullptr; }))
            return false;
        auto details = top<RemittanceInformationViewController>();
        // choose1 on the details screen is tapped as given; its title is only read for the
        // transcript.
        user("chooses \"" + details->choose1->currentTitle() + "\"");
        kit::Interaction::tap(details->choose1);
        // The amount typed is the one the screen itself holds in dict under "amount", so it
        // matches the order.
        const std::string amount = kit::describeKey(details->dict, "amount");
        user("types the receipt number 20160301001 and the amount " + amount);
        kit::Interaction::typeText(details->remittanceOrderNo, "20160301001");
        kit::Interaction::typeText(details->remittanceAmount, amount);
        // Return is pressed only when the field is visible, which closes the keyboard before the
        // picture.
        if (kit::Interaction::isVisible(*details->remittanceAmount)) {
            kit::Interaction::pressReturn(details->remittanceAmount);
        }
        settle(0.5);
        // Counted before the tap: the request can reach the server before the tap returns.
        const std::size_t sent = world_->server().requests().size();
        tapTitled(details->okButton);
        // Arrival is any request after `sent` whose path contains "addRemit"; earlier requests are
        // skipped by index.
        return arrive("the server's verdict", [this, sent] {
            const auto requests = world_->server().requests();
            for (std::size_t i = sent; i < requests.size(); ++i) {
                if (requests[i].path.find("addRemit") != std::string::npos) return true;
            }
            return false;
        });
    }

    // Several sub-steps on the orders screen, each with its own picture: the orders, the unpaid
    // tab, the cancel question, the payment of an unpaid order and a paid order's details.
    bool orders() {
        begin("orders", "The orders");
        if (!openLeftMenuRow(kCardsRow, "充值缴费")) return false;
        if (!arriveAndRest("the service cards",
                           [] { return top<TWChargesCenterViewController>() != nullptr; }))
            return false;
        auto centre = top<TWChargesCenterViewController>();
        tapTitled(centre->orderButton);
        // Arrival needs at least one entry in couponArry, so the list has loaded.
        if (!arrive("the orders", [] {
                auto screen = top<MyOrderViewController>();
                return screen && !screen->couponArry.empty();
            })) {
            return false;
        }

        begin("orders-unpaid", "The orders: the unpaid ones");
        auto orders = top<MyOrderViewController>();
        tapTitled(orders->groupbuyButton);
        settle(kTransition);
        snapshot(current_.id, current_.title);
        auto cell = std::dynamic_pointer_cast<MyOrderTableViewCell>(
            orders->groupbuyArry.empty() ? nullptr : orders->groupbuyTableView->cellForRow({0, 0}));
        if (!cell || !cell->cancelOrder || !cell->fuKuan) return fail("an unpaid order's buttons");

        begin("cancel-order", "Cancelling an unpaid order: the question");
        tapTitled(cell->cancelOrder);
        if (!arrive("the question", [] { return kit::Interaction::topAlert() != nullptr; }))
            return false;
        auto alert = kit::Interaction::topAlert();
        line("app", "alert: " + alert->title());
        // The last button is pressed, read here as the one that keeps the order; with two buttons
        // that is index 1.
        const int keep = alert->numberOfButtons() - 1;
        user("presses \"" + alert->buttonTitleAtIndex(keep) + "\"");
        kit::Interaction::pressAlertButton(keep);
        settle(0.5);

        begin("open-order-payment", "Paying an unpaid order");
        // The same cell's pay button is used, so the order is still listed after the question.
        tapTitled(cell->fuKuan);
        if (!arrive("the order's payment",
                    [] { return top<ChoosePayViewController1>() != nullptr; }))
            return false;

        begin("paid-order", "A paid order's details");
        if (!tapBack()) return false;
        if (!arriveAndRest("the orders", [] { return top<MyOrderViewController>() != nullptr; }))
            return false;
        // couponButton switches back to the list holding the paid orders.
        tapTitled(orders->couponButton);
        settle(kTransition);
        int paidRow = -1;
        // The first entry whose status is "1" is taken; with statuses "0", "1", "1" the row is 1.
        // None found stops the tour.
        for (std::size_t i = 0; i < orders->couponArry.size() && paidRow < 0; ++i) {
            if (kit::describeKey(orders->couponArry[i], "status") == "1")
                paidRow = static_cast<int>(i);
        }
        if (paidRow < 0) return fail("a paid order");
        user("taps the paid order " + kit::describeKey(orders->couponArry[paidRow], "orderId"));
        kit::Interaction::pickRow(orders->couponTableView, {0, paidRow});
        return arrive("the paid order's details",
                      [] { return top<PaidOrderDetailsViewController>() != nullptr; });
    }

    bool messages() {
        begin("messages", "The message centre: the system messages");
        if (!openLeftMenuRow(kMessagesRow, "我的消息")) return false;
        if (!arrive("the messages", [] {
                auto screen = top<TWMyMessageViewController>();
                // Either list being non-empty counts as loaded.
                return screen && !(screen->couponArry.empty() && screen->groupbuyArry.empty());
            })) {
            return false;
        }
        begin("notices", "The message centre: the notices");
        auto screen = top<TWMyMessageViewController>();
        // The notices tab is pictured after a transition rest, without another arrival.
        tapTitled(screen->groupbuyButton);
        settle(kTransition);
        snapshot(current_.id, current_.title);
        return true;
    }

    bool settings() {
        begin("settings", "The settings");
        if (!openLeftMenuRow(kSettingsRow, "设置")) return false;
        if (!arrive("the settings", [] { return top<TWInstallViewController>() != nullptr; }))
            return false;

        begin("help", "Help");
        // Each sub-page is opened from the settings and left again through tapBack and
        // backOnSettings before the next row.
        if (!openSettingsRow(kHelpRow)) return false;
        if (!arrive("the help page", [] { return top<TWHelpViewController>() != nullptr; }))
            return false;

        begin("about", "About the app");
        if (!tapBack() || !backOnSettings() || !openSettingsRow(kAboutRow)) return false;
        if (!arrive("the about page", [] { return top<TWAboutViewController>() != nullptr; }))
            return false;

        begin("update-offer", "The version check: a newer version in the app store");
        if (!tapBack() || !backOnSettings() || !openSettingsRow(kVersionRow)) return false;
        // The version check's answer is expected as an alert; its first button dismisses it.
        if (!arrive("the update offer", [] { return kit::Interaction::topAlert() != nullptr; }))
            return false;
        auto alert = kit::Interaction::topAlert();
        line("app", "alert: " + alert->title() + " — " + alert->message());
        user("presses \"" + alert->buttonTitleAtIndex(0) + "\"");
        kit::Interaction::pressAlertButton(0);
        settle(0.5);

        begin("password-change", "The password change: the old password and the new one");
        if (!openSettingsRow(kPasswordRow)) return false;
        if (!arriveAndRest("the password change",
                           [] { return top<TWRePassWOrdViewController>() != nullptr; }))
            return false;
        auto change = top<TWRePassWOrdViewController>();
        user("types the old password, then the new one twice");
        // The old password is the one set by the recovery; the new one is kPassword.
        kit::Interaction::typeText(change->oldPassword, kRecoveredPassword);
        kit::Interaction::typeText(change->passwordNew, kPassword);
        kit::Interaction::typeText(change->rePasswordNew, kPassword);
        settle(0.5);
        snapshot(current_.id, current_.title);

        begin("password-changed", "The password changed, back at the settings");
        // Arrival back at the settings closes the step with a picture.
        tapTitled(change->submitBtn);
        return arrive("the settings", [] { return top<TWInstallViewController>() != nullptr; });
    }

    bool logOut() {
        begin("log-out-question", "Log-out: the confirmation");
        // Toasts from the password change are waited out first, so they do not show in the
        // confirmation.
        if (!noticesGone()) return false;
        auto screen = top<TWInstallViewController>();
        if (!screen || !screen->logoutButton) return fail("the log-out button");
        tapTitled(screen->logoutButton);
        // At least two buttons are required, since index 1 is pressed below to confirm.
        if (!arrive("the log-out's confirmation", [] {
                auto alert = kit::Interaction::topAlert();
                return alert && alert->numberOfButtons() >= 2;
            })) {
            return false;
        }
        auto alert = kit::Interaction::topAlert();
        line("app", "alert: " + alert->title());
        begin("log-out", "Logged out, back at the log-in screen");
        user("presses \"" + alert->buttonTitleAtIndex(1) + "\"");
        kit::Interaction::pressAlertButton(1);
        return arrive("the log-in screen", [] { return top<LoginViewController>() != nullptr; });
    }

    // --- Driving ---

    // Opens the recharge centre of the first vehicle from the service-card centre, which the left
    // menu opens first when `fromMenu`.
    bool openRechargeCentre(bool fromMenu) {
        // With fromMenu the left menu opens the service-card centre and the tour waits for its
        // cards to be listed.
        if (fromMenu) {
            if (!openLeftMenuRow(kCardsRow, "充值缴费")) return false;
            if (!arriveAndRest("the service cards", serviceCardsListed)) return false;
        }
        auto recharge = firstRechargeButton();
        if (!recharge) return fail("the first vehicle's recharge button");
        user("taps the recharge button of the first vehicle");
        kit::Interaction::tap(recharge);
        // Arrival is the recharge centre with its card list loaded, without a picture; callers
        // take their own.
        return arrive(
            "the recharge centre",
            [] {
                auto screen = top<TWVoucherCenterViewController>();
                return screen && !screen->onlineArray.empty();
            },
            false);
    }

    // On the recharge centre: the cards for sale, the month card (else the first card), and the
    // payment method of `methodTag` chosen on the purchase screen.
    bool chooseMonthCard(int methodTag) {
        // Expects the recharge centre on top; the rests before and after the tab tap let the
        // previous push and the tab switch finish.
        auto voucher = top<TWVoucherCenterViewController>();
        if (!voucher) return fail("the recharge centre");
        settle(kTransition);
        tapTitled(voucher->groupbuyButton);
        settle(kTransition);
        int row = 0;
        // The last entry whose cardType is "3" wins, row 0 when none is; with types "1", "3", "2",
        // "3" the row is 3.
        for (std::size_t i = 0; i < voucher->onlineArray.size(); ++i) {
            if (kit::describeKey(voucher->onlineArray[i], "cardType") == "3")
                row = static_cast<int>(i);
        }
        user("chooses the card \"" + kit::describeKey(voucher->onlineArray[row], "cardName") +
             "\"");
        kit::Interaction::pickRow(voucher->onLineTableView, {0, row});
        if (!arriveAndRest("the purchase",
                           [] { return top<ChoosePayViewController>() != nullptr; }))
            return false;
        auto screen = top<ChoosePayViewController>();
        // Only kRemittance chooses choose4; every other tag chooses choose1.
        auto method = methodTag == kRemittance ? screen->choose4 : screen->choose1;
        user(methodTag == kRemittance ? "chooses the bank remittance" : "chooses the Alipay app");
        kit::Interaction::tap(method);
        settle(0.5);
        return true;
    }

    // Waits for the short notices (toasts) on screen to go, as a person reads them before going on.
    bool noticesGone() {
        // No key window counts as no toasts, so the wait ends at once.
        return arrive(
            "the notices' end",
            [] {
                auto window = kit::Window::keyWindow();
                return !window || kit::Interaction::findViews<kit::Toast>(window).empty();
            },
            false);
    }

    // Taps `button`, telling its title (and `after` it) in the transcript.
    void tapTitled(const std::shared_ptr<kit::Button>& button, std::string_view after = {}) {
        // The button's current title is read at the tap, so the transcript shows what the screen
        // showed.
        user("taps \"" + button->currentTitle() + "\"" + std::string(after));
        kit::Interaction::tap(button);
    }

    // Runs until `done` holds, then lets the push or pop that brought the screen finish, without
    // a picture. False, with the error set, when it never held.
    bool arriveAndRest(const std::string& what, const std::function<bool()>& done) {
        // Fails through arrive's own fail, which sets the error and takes a stopped picture.
        if (!arrive(what, done, false)) return false;
        settle(kTransition);
        return true;
    }

    // Taps the back button in the navigation bar's left item.
    bool tapBack() {
        // Only the first button inside the navigation bar's left view is tapped, and no wait
        // follows; callers wait for the screen underneath.
        auto container = kit::SideMenuController::shared();
        auto left = container ? container->navigationBar()->leftView() : nullptr;
        auto buttons = left ? kit::Interaction::findViews<kit::Button>(left)
                            : std::vector<std::shared_ptr<kit::Button>>{};
        if (buttons.empty()) return fail("the back button");
        user("taps the back button");
        kit::Interaction::tap(buttons.front());
        return true;
    }

    // Waits for the settings and lets the pop finish before its rows are read.
    bool backOnSettings() {
        return arriveAndRest("the settings",
                             [] { return top<TWInstallViewController>() != nullptr; });
    }

    // Also used after a pop from deeper screens such as the payment result.
    bool backOnDashboard() {
        return arriveAndRest("the dashboard", [] { return top<HomeViewController>() != nullptr; });
    }

    bool openSettingsRow(kit::IndexPath row) {
        auto screen = top<TWInstallViewController>();
        if (!screen || !screen->tableView) return fail("the settings");
        // Bounds are checked against dataArray, which supplies the row's title for the transcript.
        const bool exists = row.section < static_cast<int>(screen->dataArray.size()) &&
                            row.row < static_cast<int>(screen->dataArray[row.section].size());
        if (!exists) return fail("the settings' row");
        user("taps \"" + screen->dataArray[row.section][row.row] + "\"");
        // pickRow returning false counts as a missing row too.
        if (!kit::Interaction::pickRow(screen->tableView, row)) return fail("the settings' row");
        return true;
    }

    // The phone's network, as the reachability monitor reads it from now on: the monitor
    // restarts, so that its reading comes at once rather than at its next poll.
    void setNetworkReachable(bool reachable) {
        // A manual source with a fixed status replaces the monitor's input.
        auto& manager = RZReachabilityManager::sharedManager();
        manager.monitor().setSource(std::make_shared<kit::ManualReachabilitySource>(
            reachable ? kit::Reachability::Status::ReachableViaWiFi
                      : kit::Reachability::Status::NotReachable));
        manager.monitor().startMonitoring();
        // Waits at most one kStep of virtual time for the manager to report the new state.
        settle(kStep, [&manager, reachable] { return manager.isReachable() == reachable; });
    }

    // Opens the left menu and picks one of its rows.
    bool openLeftMenuRow(int row, const std::string& text) {
        auto container = kit::SideMenuController::shared();
        user("opens the left menu");
        container->openMenu(kit::MenuSide::Left);
        settle(kit::SideMenuController::kRevealDuration + 0.1);
        auto menu = std::dynamic_pointer_cast<LeftMenuViewController>(container->leftMenu());
        // Fails when the menu is not open on the left after the reveal time.
        if (!menu || container->openMenuSide() != kit::MenuSide::Left) return fail("the left menu");
        user("taps \"" + text + "\"");
        if (!kit::Interaction::pickRow(menu->tableView, {0, row})) return fail("the row " + text);
        return true;
    }

    static std::string rowText(RightMenuViewController& menu, kit::IndexPath path) {
        // Out-of-range sections or rows give an empty string, so the transcript line still reads.
        if (path.section < 0 || path.section >= static_cast<int>(menu.dataArray.size())) return {};
        const auto& rows = menu.dataArray[path.section];
        if (path.row < 0 || path.row >= static_cast<int>(rows.size())) return {};
        // Non-string rows are written out in their dumped text form.
        return rows[path.row].is_string() ? rows[path.row].get<std::string>() : rows[path.row].dump();
    }

    // Presses the first button of each alert that comes up, as a person acknowledging it would.
    void answerAlerts() {
        // At most five alerts; each round first lets 0.3 s pass, and stops at the first round with
        // no alert on top.
        for (int i = 0; i < 5; ++i) {
            settle(0.3);
            auto alert = kit::Interaction::topAlert();
            if (!alert) return;
            line("app", "alert: " + alert->title() + (alert->message().empty() ? "" : " — " + alert->message()));
            // With more than one button the second (index 1) is pressed, otherwise the only one;
            // the step's own alerts rely on this choice.
            const int index = alert->numberOfButtons() > 1 ? 1 : 0;
            user("presses \"" + alert->buttonTitleAtIndex(index) + "\"");
            kit::Interaction::pressAlertButton(index);
        }
    }

    // Lets `seconds` of virtual time pass in small steps, or less once `done` holds. The manual
    // clock waits for each reply on its way from the server before it moves on, so the steps take
    // the same course on a busy machine as on an idle one.
    void settle(double seconds, const std::function<bool()>& done = {}) {
        // Runs in kStep slices, checking `done` before each; for 1.0 s that is about ten slices,
        // and the rounded sums of 0.1 can add an eleventh.
        for (double passed = 0; passed < seconds; passed += kStep) {
            if (done && done()) return;
            kit::RunLoop::runFor(kStep);
            // Requests made during each slice go into the transcript right after it, near the time
            // they were sent.
            flushRequests();
        }
    }

    // Runs until `done` holds, then lets the screen come to rest and takes its picture (unless
    // `picture` is false). False, with the error set, when it never held.
    bool arrive(const std::string& what, const std::function<bool()>& done, bool picture = true) {
        // Up to kStepLimit of virtual time, about three hundred polls of kStep, before the screen
        // counts as missing.
        double waited = 0;
        while (!done()) {
            if (waited >= kStepLimit) return fail(what);
            settle(kStep, done);
            waited += kStep;
        }
        // The requests that led to the arrival are written before any picture.
        flushRequests();
        if (!picture) return true;
        // Animations and follow-up replies come to rest.
        settle(1.0);
        snapshot(current_.id, current_.title);
        return true;
    }

    // Stops the tour with the step's picture as far as it got.
    bool fail(const std::string& what) {
        // The message names the step and the missing item, as in: step "orders": the orders did
        // not show.
        result_.error = "step \"" + current_.id + "\": " + what + " did not show";
        // The stopped picture keeps the transcript up to the failure.
        snapshot(current_.id, current_.title + " (stopped: " + what + " did not show)");
        return false;
    }

    void flushRequests() {
        // flushing_ stops the recursion: line() calls flushRequests(), which calls line() again
        // for each request.
        if (!world_ || flushing_) return;
        flushing_ = true;
        auto requests = world_->server().requests();
        for (std::size_t i = seenRequests_; i < requests.size(); ++i) {
            // seenRequests_ moves before each line, so every request is written once even across
            // calls.
            seenRequests_ = i + 1;
            line("app -> server", describe(requests[i]));
        }
        flushing_ = false;
    }

    void begin(std::string id, std::string title) {
        // Flushing first puts requests sent during the previous step into that step's transcript.
        flushRequests();
        // Resets the current step, its transcript included; anything not yet pictured is dropped
        // here.
        current_ = Step{std::move(id), std::move(title), {}, {}, {}};
        std::lock_guard lock(mutex_);
        if (options_.print) std::printf("\n== %s ==\n", current_.title.c_str());
    }

    void user(const std::string& what) { line("user", what); }

    void line(std::string_view who, std::string_view text) {
        // A request the app sent comes before whatever its answer brought.
        flushRequests();
        // Seconds of virtual time since start_; at 12.5 s a user line reads "  12.500 s  user"
        // followed by padding to 18 characters, a space and the text.
        const double t = kit::toSeconds(kit::RunLoop::now() - start_);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%8.3f s  ", t);
        std::string whoText(who);
        if (whoText.size() < 18) whoText.resize(18, ' ');
        std::string text2 = std::string(stamp) + whoText + " " + std::string(text);
        // The mutex covers both the printing and the transcript append.
        std::lock_guard lock(mutex_);
        if (options_.print) {
            std::printf("%s\n", text2.c_str());
            std::fflush(stdout);
        }
        // Lines collect in the current step until snapshot moves them into a recorded step.
        current_.transcript.push_back(std::move(text2));
    }

    void snapshot(const std::string& id, const std::string& title) {
        flushRequests();
        auto window = kit::Window::keyWindow();
        Step step;
        {
            std::lock_guard lock(mutex_);
            // The transcript is moved out under the lock and cleared, so the next picture starts
            // with an empty transcript.
            step = Step{id, title, {}, {}, std::move(current_.transcript)};
            current_.transcript.clear();
        }
        step.classes = shownClasses(window);
        char name[64];
        // Named by the count of recorded steps plus one, two digits wide: the fourth picture of
        // step "dashboard" is "04-dashboard.png".
        std::snprintf(name, sizeof name, "%02zu-%s.png", result_.steps.size() + 1, id.c_str());
        // The path is set even with no key window, but then no file is written.
        step.picture = options_.output / name;
        if (window) {
            window->layoutIfNeeded();
            // Rendered at a scale of 2.0 after a layout pass.
            kit::ViewRenderer::writePNG(*window, 2.0, step.picture.string());
        }
        {
            std::lock_guard lock(mutex_);
            if (options_.print) std::printf("           picture    %s\n", step.picture.c_str());
        }
        // The callback sees the step before it is moved into the result.
        if (options_.onStep) options_.onStep(step, window);
        result_.steps.push_back(std::move(step));
    }

    // The screens on show, front first (see Step::classes).
    static std::vector<std::string> shownClasses(const std::shared_ptr<kit::Window>& window) {
        // Ordered front to back: the top alert, any share sheets, the open side menu, the
        // container's top screen, then the window's root.
        std::vector<std::string> classes;
        if (!window) return classes;
        if (auto alert = kit::Interaction::topAlert()) classes.push_back(className(typeid(*alert)));
        for (const auto& sheet : kit::Interaction::findViews<kit::ShareSheetView>(window)) {
            classes.push_back(className(typeid(*sheet)));
        }
        auto container = kit::SideMenuController::shared();
        // openMenuSide holds a value only while a menu is open, so a closed container adds nothing
        // here.
        if (container && container->openMenuSide()) {
            const auto& menu = *container->openMenuSide() == kit::MenuSide::Left
                                   ? container->leftMenu()
                                   : container->rightMenu();
            if (menu) classes.push_back(className(typeid(*menu)));
        }
        if (container) {
            if (auto screen = container->topViewController()) {
                classes.push_back(className(typeid(*screen)));
            }
        }
        // The root comes last; screenCaption drops it whenever anything else is listed.
        if (const auto& root = window->rootViewController())
            classes.push_back(className(typeid(*root)));
        return classes;
    }

    // Each screen the storyboards register, by the class of what its factory makes.
    void recordRegisteredScreens() {
        // Every scene of both storyboards is instantiated once and keyed "Main/<identifier>" or
        // "pay/<identifier>".
        for (const char* name : {"Main", "pay"}) {
            const kit::Storyboard& storyboard = kit::Storyboard::named(name);
            for (const auto& identifier : storyboard.sceneIdentifiers()) {
                auto screen = storyboard.instantiate(identifier);
                // A scene whose factory gives null is kept with an empty class name.
                result_.registeredClasses[std::string(name) + "/" + identifier] =
                    screen ? className(typeid(*screen)) : std::string();
            }
        }
    }

    void writeIndex() {
        // The index sits beside the pictures, so each img src is the bare file name.
        const auto path = options_.output / "index.html";
        std::ofstream out(path);
        out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<title>NuBrisa: the tour</title>\n<style>\n"
               "body { font-family: sans-serif; background: #f4f4f4; margin: 2em; }\n"
               "section { display: flex; gap: 2em; align-items: flex-start; margin-bottom: 3em; }\n"
               "img { width: 320px; height: 568px; box-shadow: 0 0 8px #888; }\n"
               "pre { font-size: 12px; white-space: pre-wrap; }\n"
               ".screen { font-family: monospace; color: #555; }\n"
               "</style>\n</head>\n<body>\n<h1>NuBrisa: the tour</h1>\n";
        for (const auto& step : result_.steps) {
            // Titles, captions and transcript lines all go through escapeHtml, since they may
            // contain quotes or angle brackets.
            out << "<section>\n<img src=\"" << escapeHtml(step.picture.filename().string())
                << "\" alt=\"" << escapeHtml(step.title) << "\">\n<div>\n<h2>"
                << escapeHtml(step.title)
                << "</h2>\n<p class=\"screen\">Screen: " << escapeHtml(screenCaption(step))
                << "</p>\n<pre>";
            for (const auto& text : step.transcript) out << escapeHtml(text) << "\n";
            out << "</pre>\n</div>\n</section>\n";
        }
        out << "</body>\n</html>\n";
        // A stream failure marks the run failed and appends to any error already there.
        if (!out) {
            result_.ok = false;
            if (!result_.error.empty()) result_.error += "; ";
            result_.error += "cannot write " + path.string();
            return;
        }
        if (options_.print) std::printf("\nWrote %s\n", path.c_str());
    }

    // A reference to the caller's options; see the class comment for its lifetime.
    const Options& options_;
    Result result_;
    // The step in progress: its id and title name the next picture, and its transcript collects
    // lines until then.
    Step current_;
    // Guards the transcript and the printed output.
    std::mutex mutex_;
    // Virtual time at the start, the zero for every transcript stamp.
    kit::TimePoint start_;
    // Null when the world failed to start; flushRequests and finish check it.
    std::unique_ptr<sim::World> world_;
    // Set once the app is launched; finish terminates the app only when it is set.
    std::shared_ptr<AppDelegate> delegate_;
    // Count of server requests already written into the transcript.
    std::size_t seenRequests_ = 0;
    // True while flushRequests is writing, so nested calls return at once.
    bool flushing_ = false;
};

}  // namespace

// The runtime's type name, demangled when possible and kept mangled otherwise.
std::string className(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle allocates the result with malloc, so it is freed after the copy; on failure
    // it is null and free does nothing.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

// The front screen, plus the one behind it when there is one.
std::string screenCaption(const Step& step) {
    if (step.classes.empty()) return {};
    // The container is behind every screen; it is named only when nothing else shows.
    std::vector<std::string> shown(step.classes.begin(),
                                   step.classes.end() - (step.classes.size() > 1));
    std::string caption = shown.front();
    if (shown.size() > 1) caption += " over " + shown[1];
    return caption;
}

// Escapes the five HTML-significant characters, so "a<b & c" becomes "a&lt;b &amp; c"; other bytes
// pass through unchanged.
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

// Each call builds a fresh Walk, so repeated tours share no state through it.
Result run(const Options& options) { return Walk(options).run(); }

}  // namespace tour
