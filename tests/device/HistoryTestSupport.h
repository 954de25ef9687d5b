#pragma once
// Shared by the history screen's tests: the screen in a navigation controller in the key window,
// a stand-in server on the same fixed clock, a controllable network and position, the local time
// zone fixed to UTC, and a random source the test seeds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/net/RZReachabilityManager.h"
#include "app/net/TWNetWork.h"
#include "app/store/NBUserModel.h"
#include "app/store/Tools.h"
#include "app/store/userMapLoactionModel.h"
#include "device/history/ViewController1.h"
#include "device/weather/TWWeatherData.h"
#include "kit/core/Random.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/net/ManualReachabilitySource.h"
#include "kit/services/ScopedLocationSource.h"
#include "kit/store/PropertyList.h"
#include "kit/store/ScopedDataFolder.h"
#include "kit/store/Settings.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Toast.h"
#include "kit/ui/Window.h"
#include "sim/server/StandInServer.h"
#include "tests/support/ScopedTimeZone.h"

namespace historytest {

// 2026-12-14 10:20:00 UTC, twenty minutes into an hour.
inline constexpr std::int64_t kNowSeconds = 1797243600;
inline constexpr std::int64_t kNowMillis = kNowSeconds * 1000;
inline constexpr std::int64_t kHourMillis = 3600 * 1000;
// Bound on real time for replies over loopback.
inline constexpr double kReplyTimeout = 10.0;

// A position source that never reports: positions are handed to the model directly.
class SilentSource : public kit::LocationSource {
public:
    std::unique_ptr<Updates> startUpdates(Report) override { return std::make_unique<Updates>(); }
};

// The screen, counting the replies and failures it is told of.
class RecordingHistory : public ViewController1 {
public:
    using ViewController1::ViewController1;
    void downloadSuccessful_response_json(const kit::HttpRequest& request,
                                          const kit::HttpResponse& response,
                                          const kit::Value& json) override {
        ++replies;
        ViewController1::downloadSuccessful_response_json(request, response, json);
    }
    void downloadFailed_response_error(const kit::HttpRequest* request,
                                       const kit::HttpResponse* response,
                                       const kit::HttpError* error) override {
        ++failures;
        ViewController1::downloadFailed_response_error(request, response, error);
    }
    int replies = 0;
    int failures = 0;
};

class HistoryTest : public testing::Test {
protected:
    HistoryTest() {
        RZReachabilityManager::sharedManager().monitor().setSource(network_);
        TWNetWork::sharedInstance().setDelegate(nullptr);
        TWWeatherData::sharedWeatherData().resetForTesting();
        setPosition({0, 0});
        auto& user = NBUserModel::sharedInstance();
        user.removeAllObjects();
        user.setUserIDString("10001");
    }

    ~HistoryTest() override {
        TWNetWork::sharedInstance().setDelegate(nullptr);
        NBUserModel::sharedInstance().removeAllObjects();
        setPosition({0, 0});
    }

    // The stand-in server on the fixed clock, seeded with the demo fixture changed by `edit`.
    template <typename Edit>
    void startServer(Edit edit) {
        std::string error;
        auto fixture =
            sim::StandInServer::loadFixture(sim::StandInServer::demoFixturePath(), &error);
        ASSERT_TRUE(fixture) << error;
        edit(*fixture);
        server_ = std::make_unique<sim::StandInServer>(*fixture, [] { return kNowMillis; });
        ASSERT_TRUE(server_->start(0, &error)) << error;
        settings_.emplace(kit::Value{{"serverBaseURL", server_->baseURL()}});
    }
    void startServer() {
        startServer([](kit::Value&) {});
    }

    // The weather model's stored record, as it writes it.
    static void storeWeather(const kit::Value& record) {
        ASSERT_TRUE(kit::PropertyList::writeFile(record, Tools::filePath("weatherData.plist")));
    }

    static void setPosition(kit::Coordinate point) {
        auto& model = userMapLoactionModel::sharedInstance();
        ASSERT_TRUE(model.locationManager()) << "location services are on";
        model.locationManager_didUpdateLocations(*model.locationManager(), {kit::Location{point}});
    }

    // Shows the screen (its first appearance requests the history) and waits for the reply.
    void showScreen() {
        navigation_ = std::make_shared<kit::NavigationController>(screen_);
        window_->setRootViewController(navigation_);
        window_->makeKeyAndVisible();
        env_.runFor(0);
        waitForAnswer();
    }
    // Waits until the screen has been told of a reply or failure more than before.
    void waitForAnswer() {
        const int before = answered_;
        ASSERT_TRUE(env_.runUntil([&] { return screen_->replies + screen_->failures > before; },
                                  kReplyTimeout));
        answered_ = screen_->replies + screen_->failures;
    }
    // The history requests the server received.
    std::vector<sim::RecordedRequest> historyRequests() const {
        return server_->requests(ViewController1::kHistoryPath);
    }
    std::vector<std::string> toasts() const {
        std::vector<std::string> texts;
        for (auto& toast : kit::Toast::toastsIn(screen_->view())) texts.push_back(toast->text());
        return texts;
    }

    // First member: every object below may schedule work on the manual clock.
    kit::TaskEnvironment env_{kit::TimePoint(std::chrono::seconds(kNowSeconds))};
    testsupport::ScopedTimeZone utc_{"UTC"};
    kit::ScopedDataFolder sandbox_;
    kit::ScopedLocationSource location_{std::make_shared<SilentSource>()};
    std::shared_ptr<kit::ManualReachabilitySource> network_ =
        std::make_shared<kit::ManualReachabilitySource>(
            kit::Reachability::Status::ReachableViaWiFi);
    std::unique_ptr<sim::StandInServer> server_;
    std::optional<kit::ScopedSettings> settings_;
    // The spread of the in-car estimates.
    kit::Random random_{7};
    std::shared_ptr<RecordingHistory> screen_ = std::make_shared<RecordingHistory>(random_);
    std::shared_ptr<kit::NavigationController> navigation_;
    std::shared_ptr<kit::Window> window_ = std::make_shared<kit::Window>();
    int answered_ = 0;
};

}  // namespace historytest
