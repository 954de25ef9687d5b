#pragma once
// Shared by the weather tests: the stand-in server seeded with the weather fixture on a pinned
// server clock, the app pointed at it, a controllable network, a fresh data folder, the phone in
// the China Standard Time zone, and helpers to place the phone and record what the shared
// weather model publishes. Everything runs on the manual clock; replies come over loopback.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/net/RZReachabilityManager.h"
#include "app/net/TWNetWork.h"
#include "app/store/NBUserModel.h"
#include "app/store/Tools.h"
#include "app/store/userMapLoactionModel.h"
#include "device/weather/TWWeatherData.h"
#include "device/weather/WeatherObservations.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/net/ManualReachabilitySource.h"
#include "kit/services/LocationManager.h"
#include "kit/store/PropertyList.h"
#include "kit/store/ScopedDataFolder.h"
#include "kit/store/Settings.h"
#include "sim/server/StandInServer.h"
#include "tests/support/ScopedTimeZone.h"

namespace weathertest {

namespace fs = std::filesystem;

// 2016-03-01 00:30:00 UTC, 08:30 in China: the manual clock and the server's clock start here.
constexpr std::int64_t kStartMillis = 1456792200000;
// Bound on real time for replies over loopback.
constexpr double kReplyTimeout = 10.0;

// Places of the weather fixture (sim/server/fixtures/weather.json).
inline constexpr kit::Coordinate kHaidian{39.96, 116.30};   // US-embassy AQI 160
inline constexpr kit::Coordinate kChaoyang{39.92, 116.44};  // US-embassy AQI 0
inline constexpr kit::Coordinate kShanghai{31.23, 121.47};
inline constexpr kit::Coordinate kDaocheng{29.03, 100.30};  // only a few fields, no AQI
inline constexpr kit::Coordinate kKunming{25.04, 102.71};   // figures under "list"
inline constexpr kit::Coordinate kShenzhen{22.54, 114.06};  // answers "message" "0"
// Publication times of the fixture's records, in milliseconds.
constexpr std::int64_t kHaidianLastUpdate = 1456788600000;  // 07:30 in China
constexpr std::int64_t kHaidianEmbassyTime = 1456790400000; // 08:00 in China

inline const std::string kWeatherPath = "/nubrisa/weatherAction/getWeatherInfo";

using testsupport::ScopedTimeZone;

// Every assignment of the model's properties, in order, as (key, value) with "nil" for none.
class PropertyRecorder {
public:
    using Entry = std::pair<std::string, std::string>;

    PropertyRecorder() {
        observations_.observe({"city", "aqi", "quality", "time", "pm10", "pm25", "no2", "so2", "o3",
                               "co", "temp", "weather", "wind", "humidity", "nubrisaParticlePm03",
                               "nubrisaParticlePm25", "airLevel"},
                              [this](std::string_view key, const TWWeatherData::Text& value) {
                                  entries.emplace_back(key, value.value_or("nil"));
                              });
    }
    PropertyRecorder(const PropertyRecorder&) = delete;
    PropertyRecorder& operator=(const PropertyRecorder&) = delete;

    std::vector<std::string> keys() const {
        std::vector<std::string> names;
        for (const auto& entry : entries) names.push_back(entry.first);
        return names;
    }
    std::vector<std::string> valuesOf(const std::string& key) const {
        std::vector<std::string> values;
        for (const auto& entry : entries) {
            if (entry.first == key) values.push_back(entry.second);
        }
        return values;
    }

    std::vector<Entry> entries;

private:
    WeatherObservations observations_;
};

class WeatherServerTest : public testing::Test {
protected:
    WeatherServerTest() {
        RZReachabilityManager::sharedManager().monitor().setSource(network);
        TWNetWork::sharedInstance().setDelegate(nullptr);
    }

    void SetUp() override {
        std::string error;
        auto fixture = sim::StandInServer::loadFixture(
            sim::StandInServer::demoFixturePath().parent_path() / "weather.json", &error);
        ASSERT_TRUE(fixture) << error;
        server = std::make_unique<sim::StandInServer>(*fixture, [] { return kStartMillis; });
        ASSERT_TRUE(server->start(0, &error)) << error;
        settings.emplace(kit::Value{{"serverBaseURL", server->baseURL()}});

        data().resetForTesting();
        answered_ = data().answeredRequests();
        NBUserModel::sharedInstance().setUserIDString("10001");
        placePhone(std::nullopt);
    }

    void TearDown() override {
        data().resetForTesting();
        placePhone(std::nullopt);
        NBUserModel::sharedInstance().setUserIDString(std::nullopt);
    }

    static TWWeatherData& data() { return TWWeatherData::sharedWeatherData(); }

    // Gives the position model a fix, or takes it away (the point 0, 0 does not count as one).
    static void placePhone(std::optional<kit::Coordinate> where) {
        kit::LocationManager manager;
        userMapLoactionModel::sharedInstance().locationManager_didUpdateLocations(
            manager, {kit::Location{where.value_or(kit::Coordinate{0, 0})}});
    }

    // Sends the weather request and waits for its reply to be handled.
    void refreshFromNetwork() {
        data().showWeatherInfo(kit::Value(true));
        waitForAnswer();
    }

    // Runs the loop until the model's next request has been answered.
    void waitForAnswer() {
        const std::size_t target = answered_ + 1;
        ASSERT_TRUE(env.runUntil([&] { return data().answeredRequests() >= target; },
                                 kReplyTimeout));
        answered_ = data().answeredRequests();
    }

    static fs::path cacheFile() { return Tools::filePath(TWWeatherData::kCacheFileName); }
    static std::optional<kit::Value> cachedRecord() {
        return kit::PropertyList::readFile(cacheFile());
    }
    static void writeCache(const kit::Value& record) {
        ASSERT_TRUE(kit::PropertyList::writeFile(record, cacheFile()));
    }

    // Every text property's current value, "nil" for none.
    static std::vector<std::string> figures() {
        std::vector<std::string> values;
        for (const char* key :
             {"city", "aqi", "quality", "time", "pm10", "pm25", "no2", "so2", "o3", "co", "temp",
              "weather", "wind", "humidity", "nubrisaParticlePm03", "nubrisaParticlePm25",
              "airLevel"}) {
            values.push_back(data().property(key)->get().value_or("nil"));
        }
        return values;
    }

    kit::TaskEnvironment env{kit::TimePoint(std::chrono::milliseconds(kStartMillis))};
    kit::ScopedDataFolder folder;
    ScopedTimeZone zone{"CST-8"};
    std::shared_ptr<kit::ManualReachabilitySource> network =
        std::make_shared<kit::ManualReachabilitySource>(
            kit::Reachability::Status::ReachableViaWiFi);
    std::unique_ptr<sim::StandInServer> server;
    std::optional<kit::ScopedSettings> settings;
    std::size_t answered_ = 0;
};

}  // namespace weathertest
