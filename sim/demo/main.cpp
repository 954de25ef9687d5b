// The demo: the app's dashboard, headless, for a logged-in user with one vehicle, against the
// stand-in of the maker's server (on loopback, in this process) and the vehicle's simulated
// purifier, on the real clock. It prints the dialogue as it happens (every command the app
// writes and every reply the purifier sends, the outdoor air as the server reports it), what the
// dashboard shows at the end, and draws the whole dashboard to a PNG.
//
//   nubrisa-demo [--seconds N] [--png PATH] [--data DIR] [--manual-clock]
//
// --manual-clock runs the same story on a manual clock, at once and always alike (the tests use
// it); times are then the clock's, not the wall's.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/Localization.h"
#include "app/net/RZReachabilityManager.h"
#include "app/store/BXKeychain.h"
#include "app/store/NBCarModel.h"
#include "app/store/NBUserModel.h"
#include "app/store/NuBrisa.h"
#include "device/dashboard/Globals.h"
#include "device/dashboard/HomeViewController.h"
#include "device/dashboard/LeftMenuViewController.h"
#include "device/dashboard/RightMenuViewController.h"
#include "device/link/TWBLETransfer.h"
#include "device/weather/TWWeatherData.h"
#include "device/weather/WeatherObservations.h"
#include "kit/ble/simulated/SimulatedRadio.h"
#include "kit/core/Clock.h"
#include "kit/core/Log.h"
#include "kit/core/ManualClockRunLoop.h"
#include "kit/core/Memory.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/Random.h"
#include "kit/core/RealTimeRunLoop.h"
#include "kit/core/RunLoop.h"
#include "kit/net/ManualReachabilitySource.h"
#include "kit/render/ViewRenderer.h"
#include "kit/services/LocalNotificationCenter.h"
#include "kit/store/Bundle.h"
#include "kit/store/Folders.h"
#include "kit/store/PropertyList.h"
#include "kit/store/Settings.h"
#include "kit/store/UserDefaults.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"
#include "sim/purifier/SimulatedPurifier.h"
#include "sim/server/StandInServer.h"

namespace {

// The stand-in server's demo user and its first vehicle.
constexpr std::string_view kUserId = "10001";
constexpr std::string_view kLoginName = "13800138000";
constexpr std::string_view kVehicle = "京A12345";
constexpr std::string_view kSerial = "NuBrisa-A1";
constexpr std::string_view kDeviceId = "1001";
// Bound on real time for each reply of the stand-in server in the manual-clock run.
constexpr double kReplyTimeout = 10;

constexpr const char* kDefaultData = "build/demo/data";
// Marks a data folder as the demo's own, so that a later run may clear it.
constexpr const char* kDataMark = ".nubrisa-demo";

struct Options {
    double seconds = 9;
    std::filesystem::path png = "build/demo/dashboard.png";
    std::filesystem::path data = kDefaultData;
    bool manualClock = false;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--manual-clock") {
            options.manualClock = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        if (arg == "--seconds") {
            options.seconds = std::atof(argv[++i]);
            if (!(options.seconds > 0 && options.seconds <= 600)) return false;
        } else if (arg == "--png") {
            options.png = argv[++i];
        } else if (arg == "--data") {
            options.data = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

// Each run starts from an empty data folder. A folder named with --data is cleared only when it
// is empty or was made by the demo, so that a mistyped path never erases someone's files; the
// default folder is the demo's own. The folder is made owner-only, as the app keeps its data.
bool prepareDataFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::exists(folder, error)) {
        const bool ours = folder == kDefaultData ||
                          std::filesystem::exists(folder / kDataMark, error) ||
                          (std::filesystem::is_directory(folder, error) &&
                           std::filesystem::is_empty(folder, error));
        if (!ours) {
            std::fprintf(stderr,
                         "nubrisa-demo: %s holds files the demo did not make; give --data an "
                         "empty or new folder\n",
                         folder.c_str());
            return false;
        }
        std::filesystem::remove_all(folder, error);
        if (error) {
            std::fprintf(stderr, "nubrisa-demo: could not clear %s: %s\n", folder.c_str(),
                         error.message().c_str());
            return false;
        }
    }
    if (!kit::Folders::createOwnerOnly(folder, error)) {
        std::fprintf(stderr, "nubrisa-demo: could not create %s: %s\n", folder.c_str(),
                     error.message().c_str());
        return false;
    }
    std::ofstream(folder / kDataMark) << "nubrisa-demo data folder\n";
    return true;
}

std::mutex printMutex;
kit::TimePoint startTime;

void line(std::string_view who, std::string_view text) {
    const double t = kit::toSeconds(kit::Clock::now() - startTime);
    std::lock_guard lock(printMutex);
    std::printf("%7.3f s  %-18.*s %.*s\n", t, static_cast<int>(who.size()), who.data(),
                static_cast<int>(text.size()), text.data());
    std::fflush(stdout);
}

// A returning user: the saved log-in with its user row, one stored vehicle with an active month
// card linked to the user, the user's list holding it, and the first launch behind them.
void seedReturningUser() {
    NuBrisa::
        insertNuBrisaWithUsedID_loginName_password_nickName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district(
            kit::leadingInt(kUserId), std::string(kLoginName), "6e9bece1914809fb8493146417e722f6",
            "演示用户", "", "", "", "", "", "", "", "", std::string(kLoginName), "", "", "", "");
    BXKeychain::save_data("com.tarnwell.app.usernamepassword",
                          kit::Value{{"com.tarnwell.app.username", std::string(kLoginName)},
                                     {"com.tarnwell.app.password", "demo1234"}});
    NuBrisa::
        insertNuBrisaWithBeginTime_EndTime_CardType_DeviceId_DeviceMac_DeviceModel_DeviceName_DeviceSn_Message_RechargeId_Status_Tips_TotalCount_UsedCount_StartTime_FinishTime_PeopleNumber_DeviceMode(
            "2026-12-01", "2026-12-31", "3", std::string(kDeviceId), "", "NB-A1",
            std::string(kVehicle), std::string(kSerial), "1", "", "1", "月卡 剩余17天", "0", "0",
            "", "", "1", "L2");
    NuBrisa::insertNuBrisaWithUsedID_DeviceId_createTime(kit::leadingInt(kUserId),
                                                         std::string(kDeviceId), "");
    kit::Value entry = {
        {"deviceId", std::string(kDeviceId)},
        {"deviceName", std::string(kVehicle)},
        {"deviceSn", std::string(kSerial)},
        {"deviceMac", ""},
        {"deviceModel", "NB-A1"},
        {"cardType", "3"},
        {"beginTime", "2026-12-01"},
        {"endTime", "2026-12-31"},
        {"startTime", ""},
        {"finishTime", ""},
        {"usedCount", "0"},
        {"totalCount", "0"},
        {"rechargeId", ""},
        {"status", "1"},
        {"tips", "月卡 剩余17天"},
        {"message", "1"},
        {"peopleNumber", "1"},
        {"deviceMode", "L2"},
    };
    auto& user = NBUserModel::sharedInstance();
    user.loadUserModelFromNuBrisa(NuBrisa::fandloginName(std::string(kLoginName)));
    user.setUserCarListArray(NBUserModel::CarList{entry});
    if (!user.userCarModel()) user.setUserCarModel(std::make_shared<NBCarModel>());
    kit::UserDefaults::standard().setBool("firstLaunch", true);
}

std::string modeCommand(std::string_view key) {
    auto path = kit::Bundle::main().pathForResource("ModeInfo", "plist");
    if (!path) return {};
    auto modes = kit::PropertyList::readFile(*path);
    if (!modes || !modes->contains(std::string(key))) return {};
    return (*modes)[std::string(key)].get<std::string>();
}

void at(double seconds, std::string_view what, std::function<void()> action) {
    kit::RunLoop::postAfter(seconds, [what = std::string(what), action = std::move(action)] {
        line("user", what);
        action();
    });
}

// Lets `seconds` pass on the run loop: at once on the manual clock, else in real time.
void settle(double seconds, bool manualClock) {
    if (manualClock) {
        kit::RunLoop::runFor(seconds);
    } else {
        kit::RunLoop::postAfter(seconds, [] { kit::RunLoop::stop(); });
        kit::RunLoop::run();
    }
}

// Presses the button of the first alert on screen, looking again every 0.1 s until one shows.
void acknowledgeFirstAlert() {
    for (auto& alert : kit::AlertView::visibleAlerts()) {
        line("dashboard", "alert: " + alert->title() + " — " + alert->message());
        line("user", "presses \"" + alert->buttonTitleAtIndex(0) + "\"");
        alert->pressButton(0);
        return;
    }
    kit::RunLoop::postAfter(0.1, acknowledgeFirstAlert);
}

}  // namespace

int main(int argc, char** argv) {
    kit::returnLargeBlocksWhenFreed();
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: nubrisa-demo [--seconds N] [--png PATH] [--data DIR] "
                     "[--manual-clock]\n");
        return 2;
    }
    if (!prepareDataFolder(options.data)) return 1;
    ::setenv("NB_DATA_DIR", std::filesystem::absolute(options.data).c_str(), 1);

    if (options.manualClock) {
        kit::RunLoop::install(std::make_shared<kit::ManualClockRunLoop>());
    } else {
        kit::RunLoop::install(std::make_shared<kit::RealTimeRunLoop>());
    }
    startTime = kit::Clock::now();
    // The app's own console lines join the transcript where they happen.
    kit::setLogWriter([](std::string_view text) { line("app console", text); });

    auto radio = kit::ble::SimulatedRadio::create();
    kit::ble::Backend::setCurrent(radio);
    auto purifier = sim::SimulatedPurifier::create(std::string(kSerial));
    purifier->setFilterMinutes(347);
    purifier->setControlOn(false);
    purifier->setRunningShare(sim::SimulatedPurifier::Loop::Inner, 35);
    purifier->setTranscriptObserver([](const sim::SimulatedPurifier::Exchange& exchange) {
        using Direction = sim::SimulatedPurifier::Exchange::Direction;
        if (exchange.direction == Direction::Command) {
            line("app -> purifier", exchange.text);
        } else {
            line(exchange.dropped ? "purifier (lost)" : "purifier -> app", exchange.text);
        }
    });
    radio->add(purifier);

    // The maker's server: the stand-in on loopback, reached as over Wi-Fi.
    std::string error;
    auto fixture = sim::StandInServer::loadFixture(sim::StandInServer::demoFixturePath(), &error);
    if (!fixture) {
        std::fprintf(stderr, "nubrisa-demo: %s\n", error.c_str());
        return 1;
    }
    sim::StandInServer server(*fixture);
    if (!server.start(0, &error)) {
        std::fprintf(stderr, "nubrisa-demo: the stand-in server did not start: %s\n",
                     error.c_str());
        return 1;
    }
    kit::Settings::shared().replace(kit::Value{{"serverBaseURL", server.baseURL()}});
    RZReachabilityManager::sharedManager().monitor().setSource(
        std::make_shared<kit::ManualReachabilitySource>(
            kit::Reachability::Status::ReachableViaWiFi));
    // The outdoor counts' random parts, the same on every run.
    kit::Random::shared().seed(2016);

    seedReturningUser();
    auto& weather = TWWeatherData::sharedWeatherData();
    WeatherObservations outdoor;
    outdoor.observe({"nubrisaParticlePm25"}, [&weather](std::string_view, const auto&) {
        line("server -> app", "weather: " + weather.city.get().value_or("-") + ", AQI " +
                                  weather.aqi.get().value_or("-") + " " +
                                  weather.quality.get().value_or("-") + ", PM0.3 " +
                                  weather.nubrisaParticlePm03.get().value_or("-") + ", PM2.5 " +
                                  weather.nubrisaParticlePm25.get().value_or("-"));
    });

    auto home = std::make_shared<HomeViewController>();
    auto container = std::make_shared<kit::SideMenuController>(home);
    registerLeftMenuScene();
    registerRightMenuScene();
    container->setRightMenu(kit::Storyboard::named("Main").instantiate("RightMenuViewController"));
    container->setLeftMenu(kit::Storyboard::named("Main").instantiate("LeftMenuViewController"));
    auto window = std::make_shared<kit::Window>();
    window->setRootViewController(container);
    window->makeKeyAndVisible();
    (void)home->view();

    auto& center = kit::NotificationCenter::defaultCenter();
    std::vector<kit::NotificationCenter::Token> tokens;
    for (const char* name : {"switchOpen", "switchOff"}) {
        tokens.push_back(center.addObserver(name, nullptr, [](const kit::Notification& n) {
            std::string text = n.name;
            if (n.userInfo.is_object() && n.userInfo.contains("message")) {
                text += "  " + n.userInfo["message"].get<std::string>();
            }
            line("dashboard", text);
        }));
    }

    constexpr double kRefreshAt = 6.0;
    at(0.2, "chooses the vehicle " + std::string(kVehicle),
       [] { kit::NotificationCenter::defaultCenter().post("listconnect", std::string(kVehicle)); });
    // The filter reminder (347 minutes of running time) is acknowledged when it shows.
    kit::RunLoop::postAfter(0.3, acknowledgeFirstAlert);
    // Once the purifier has reported its control off: the first queries, sent as it connects,
    // precede its set-up, so their repetitions 2 s later are the ones it answers.
    at(3.0, "switches the intelligent control on",
       [] { kit::NotificationCenter::defaultCenter().post("setEnCtr", nullptr); });
    // The transcript names the mode as the right menu's row shows it.
    at(5.0, "chooses the driving mode " + NBLocalizedString("Comfortable"),
       [] { kit::NotificationCenter::defaultCenter().post("modeChange", modeCommand("normal")); });
    if (options.seconds > kRefreshAt) {
        at(kRefreshAt, "taps the refresh button", [weak = std::weak_ptr<HomeViewController>(home)] {
            auto self = weak.lock();
            auto button = self ? self->loadingHUDRoundButton.lock() : nullptr;
            if (button) button->sendActions(kit::ControlEvent::TouchUpInside);
        });
    }
    if (options.manualClock) {
        // Virtual time stands still while the stand-in server answers over loopback: the first
        // load's weather, then the refresh's.
        auto answered = [&weather](std::size_t count) {
            return [&weather, count] { return weather.answeredRequests() >= count; };
        };
        kit::RunLoop::runUntil(answered(1), kReplyTimeout);
        if (options.seconds > kRefreshAt) {
            kit::RunLoop::runFor(kRefreshAt);
            kit::RunLoop::runUntil(answered(2), kReplyTimeout);
            kit::RunLoop::runFor(options.seconds - kRefreshAt);
        } else {
            kit::RunLoop::runFor(options.seconds);
        }
    } else {
        kit::RunLoop::postAfter(options.seconds, [] { kit::RunLoop::stop(); });
        kit::RunLoop::run();
    }

    purifier->setTranscriptObserver({});
    kit::setLogWriter({});
    for (auto& token : tokens) center.removeObserver(token);
    std::unique_lock lock(printMutex);
    std::printf("\nThe dashboard now shows:\n");
    std::printf("  vehicle           %s\n", home->carNumberBtn->currentTitle().c_str());
    std::printf("  service           %s\n", home->userModelabel->text().c_str());
    std::printf("  mode, passengers  %s\n", home->carModeAndPeoples->text().c_str());
    std::printf("  in-car level      %s\n", home->carIn->text().c_str());
    std::printf("  PM0.3 / PM2.5     %s / %s\n", home->carInPm03Lable->text().c_str(),
                home->carInPM25Lable->text().c_str());
    std::printf("  rings             PM2.5 %.2f, CO2 %.2f\n", home->fiveStarsShapePM25->progress(),
                home->fiveStarsShapeCO2->progress());
    std::printf("  outdoor           %s, AQI %s %s, %s\n", weather.city.get().value_or("-").c_str(),
                weather.aqi.get().value_or("-").c_str(), weather.quality.get().value_or("-").c_str(),
                weather.time.get().value_or("-").c_str());
    std::printf("  outdoor PM0.3 / PM2.5  %s / %s\n", home->carOutPm03Lable->text().c_str(),
                home->carOutPm25Lable->text().c_str());
    std::printf("  weather           %s°C %s, wind %s, humidity %s\n",
                weather.temp.get().value_or("-").c_str(), weather.weather.get().value_or("-").c_str(),
                weather.wind.get().value_or("-").c_str(), weather.humidity.get().value_or("-").c_str());
    std::printf("  notices           ");
    for (const auto& notice : kit::LocalNotificationCenter::shared().shown()) {
        std::printf("%s  ", notice.alertBody.c_str());
    }
    std::printf("\n");

    std::error_code folderError;
    std::filesystem::create_directories(options.png.parent_path(), folderError);
    if (!kit::ViewRenderer::writePNG(*container->view(), 2.0, options.png.string())) {
        std::fprintf(stderr, "could not write %s\n", options.png.c_str());
        return 1;
    }
    std::printf("\nWrote %s\n", options.png.c_str());
    lock.unlock();
    // Each menu open beside the dashboard, as the menu buttons open them.
    const auto stem = options.png.parent_path() / options.png.stem();
    const std::pair<kit::MenuSide, std::string> menus[] = {
        {kit::MenuSide::Left, "-left-menu.png"}, {kit::MenuSide::Right, "-right-menu.png"}};
    for (const auto& [side, suffix] : menus) {
        container->openMenu(side);
        settle(kit::SideMenuController::kRevealDuration + 0.05, options.manualClock);
        const std::string path = stem.string() + suffix;
        if (!container->isMenuOpen() || !kit::ViewRenderer::writePNG(*window, 2.0, path)) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
        std::printf("Wrote %s\n", path.c_str());
        container->closeMenu();
        settle(kit::SideMenuController::kRevealDuration + 0.05, options.manualClock);
    }
    return 0;
}
