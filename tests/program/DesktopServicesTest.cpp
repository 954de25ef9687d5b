#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Log.h"
#include "kit/dbus/Bus.h"
#include "kit/services/Application.h"
#include "kit/services/DesktopNotificationPresenter.h"
#include "kit/services/FixedLocationSource.h"
#include "kit/services/LocalNotificationCenter.h"
#include "program/DesktopServices.h"
#include "tests/device/WeatherTestSupport.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/desktop/DesktopStandIns.h"

namespace {

using weathertest::kReplyTimeout;

// The desktop's services in place before anything makes the app's position model, as at the
// program's start, with GeoClue standing in on a private bus as the system bus.
class DesktopPosition : public weathertest::WeatherServerTest {
protected:
    // The place of every weather request the server saw, oldest first.
    std::vector<std::string> weatherPlaces() const {
        std::vector<std::string> places;
        for (const auto& request : server->requests()) {
            if (request.path == weathertest::kWeatherPath) places.push_back(request.value("cid").value_or("-"));
        }
        return places;
    }

    nbtest::PrivateBus privateBus;
    nbtest::GeoClueStandIn geoclue{privateBus.address()};
    std::shared_ptr<kit::dbus::Bus> systemBus = kit::dbus::Bus::openAddress(privateBus.address());
    DesktopServices desktop{{nullptr, systemBus}};
};

TEST_F(DesktopPosition, APositionArrivingAfterTheWeatherWasAskedForAsksOnceForItsPlace) {
    ASSERT_TRUE(privateBus.started()) << privateBus.error();
    ASSERT_TRUE(geoclue.ready());
    // The app becomes active.
    userMapLoactionModel::sharedInstance().startUserLocation();
    ASSERT_TRUE(env.runUntil([&] { return geoclue.active(); }, kReplyTimeout));
    EXPECT_EQ(geoclue.desktopId(), "com.tarnwell.nubrisa");

    // No position yet: the default city.
    refreshFromNetwork();
    EXPECT_EQ(weatherPlaces(), std::vector<std::string>{"beijing"});

    geoclue.publish(weathertest::kHaidian.latitude, weathertest::kHaidian.longitude, 5000);
    waitForAnswer();
    EXPECT_EQ(userMapLoactionModel::sharedInstance().userLocationPoint(), weathertest::kHaidian);
    EXPECT_EQ(data().aqi.get(), "160");  // Haidian's US-embassy figure, which needs the position

    // Later positions wait for the regular refresh: one wavering across the edge of two places
    // asks nothing, and neither does a drive to another city.
    const auto moveTo = [&](kit::Coordinate where) {
        geoclue.publish(where.latitude, where.longitude, 5000);
        ASSERT_TRUE(env.runUntil(
            [&] { return userMapLoactionModel::sharedInstance().userLocationPoint() == where; },
            kReplyTimeout));
    };
    for (int i = 0; i < 4; ++i) {
        moveTo({39.9651, weathertest::kHaidian.longitude});
        moveTo({39.9649, weathertest::kHaidian.longitude});
    }
    moveTo(weathertest::kShanghai);
    refreshFromNetwork();
    EXPECT_EQ(weatherPlaces(), (std::vector<std::string>{"beijing", "39.96:116.30", "31.23:121.47"}));
}

// A `location` setting that is not a position (a text here, as a person might write one) gives
// no position: the desktop's services ask GeoClue as without it, and the setting is told about
// once.
class DesktopPositionWithAnUnusableSetting : public weathertest::WeatherServerTest {
protected:
    void SetUp() override {
        // The desktop's services have read the settings; the server's fixture sets its own.
        atStart.reset();
        WeatherServerTest::SetUp();
    }

    kit::LogCapture log;
    std::optional<kit::ScopedSettings> atStart{std::in_place, kit::Value{{"location", "39.9,116.4"}}};
    nbtest::PrivateBus privateBus;
    nbtest::GeoClueStandIn geoclue{privateBus.address()};
    std::shared_ptr<kit::dbus::Bus> systemBus = kit::dbus::Bus::openAddress(privateBus.address());
    DesktopServices desktop{{nullptr, systemBus}};
};

TEST_F(DesktopPositionWithAnUnusableSetting, GeoClueGivesThePositionAndTheSettingIsToldOnce) {
    ASSERT_TRUE(privateBus.started()) << privateBus.error();
    ASSERT_TRUE(geoclue.ready());
    userMapLoactionModel::sharedInstance().startUserLocation();
    ASSERT_TRUE(env.runUntil([&] { return geoclue.active(); }, kReplyTimeout));
    geoclue.publish(weathertest::kHaidian.latitude, weathertest::kHaidian.longitude, 5000);
    ASSERT_TRUE(env.runUntil(
        [&] { return userMapLoactionModel::sharedInstance().userLocationPoint() == weathertest::kHaidian; },
        kReplyTimeout));
    waitForAnswer();

    EXPECT_FALSE(log.contains("the position comes from the settings"));
    int told = 0;
    for (const auto& line : log.lines()) told += line.find("Setting \"location\" ignored") != std::string::npos;
    EXPECT_EQ(told, 1);
}

TEST(DesktopServicesAtStart, EachServiceIsUsedOnceItAnswersAndTheStandInsComeBackAtTheEnd) {
    kit::TaskEnvironment env;
    nbtest::PrivateBus privateBus;
    ASSERT_TRUE(privateBus.started()) << privateBus.error();
    nbtest::NotificationServiceStandIn notifications(privateBus.address(), {"body"});
    nbtest::PortalStandIn portal(privateBus.address());
    ASSERT_TRUE(notifications.ready() && portal.ready());
    auto bus = kit::dbus::Bus::openAddress(privateBus.address());
    ASSERT_NE(bus, nullptr);
    // A position given in the settings is kept; GeoClue is not asked.
    kit::ScopedSettings settings(kit::Value{{"location", {{"latitude", 31.23}, {"longitude", 121.47}}}});
    kit::Application::shared().reset();
    auto& center = kit::LocalNotificationCenter::shared();
    {
        DesktopServices desktop({bus, bus});
        EXPECT_NE(std::dynamic_pointer_cast<kit::FixedLocationSource>(kit::LocationSource::installed()), nullptr);

        ASSERT_TRUE(env.runUntil([&] { return desktop.notificationPresenter() != nullptr; }, kReplyTimeout));
        EXPECT_EQ(center.presenter(), desktop.notificationPresenter());
        center.presentNow({"滤网需要更换", "msg.wav", nullptr});
        ASSERT_TRUE(env.runUntil([&] { return notifications.notices().size() == 1; }, kReplyTimeout));

        const std::string page = "https://apps.example.com/app/id1234";
        EXPECT_TRUE(kit::Application::shared().openURL(page));
        ASSERT_TRUE(env.runUntil([&] { return !portal.requests().empty(); }, kReplyTimeout));
        EXPECT_EQ(portal.requests(), std::vector<std::string>{page});
    }
    EXPECT_EQ(center.presenter(), nullptr);
    kit::Application::shared().reset();
    center.reset();
}

}  // namespace
