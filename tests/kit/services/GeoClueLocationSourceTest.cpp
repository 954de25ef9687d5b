#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/Log.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/dbus/Bus.h"
#include "kit/services/GeoClueLocationSource.h"
#include "kit/services/LocationManager.h"
#include "kit/services/ScopedLocationSource.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/desktop/DesktopStandIns.h"

namespace {

using kit::Coordinate;
using kit::Location;

// Bound passed to every runUntil, so a condition that is never met ends the wait and fails the
// assertion instead of hanging the test.
constexpr double kBound = 10.0;

// Keeps every delivered batch in arrival order, so a test can compare the exact batches; the weak
// factory lets the manager refer to it without owning it.
class Recorder : public kit::LocationManagerDelegate {
public:
    void didUpdateLocations(kit::LocationManager&, const std::vector<Location>& locations) override {
        batches.push_back(locations);
    }
    std::vector<std::vector<Location>> batches;
    kit::WeakPtrFactory<Recorder> weakFactory{this};
};

class GeoClue : public testing::Test {
protected:
    // The order matters: the private bus must be up before the app's connection opens, and the
    // source must be installed before the manager is made so that the manager uses GeoClue.
    void SetUp() override {
        ASSERT_TRUE(privateBus.started()) << privateBus.error();
        appBus = kit::dbus::Bus::openAddress(privateBus.address());
        ASSERT_NE(appBus, nullptr);
        kit::GeoClueLocationSource::Options options;
        options.desktopId = "com.tarnwell.nubrisa";
        // Emplacing into the optional keeps this source installed until the fixture itself is
        // destroyed.
        installed.emplace(std::make_shared<kit::GeoClueLocationSource>(appBus, options));
        manager = std::make_unique<kit::LocationManager>();
        manager->setDelegate(kit::WeakPtr<kit::LocationManagerDelegate>(recorder.weakFactory.getWeakPtr()));
    }
    // The manager goes first, while the source, bus and loop it may still reach are alive.
    void TearDown() override { manager.reset(); }

    kit::TaskEnvironment env;
    nbtest::PrivateBus privateBus;
    std::shared_ptr<kit::dbus::Bus> appBus;
    std::optional<kit::ScopedLocationSource> installed;
    Recorder recorder;
    std::unique_ptr<kit::LocationManager> manager;
};

TEST_F(GeoClue, TheClientIsSetUpAndEveryPositionReportedUntilUpdatesStop) {
    nbtest::GeoClueStandIn geoclue(privateBus.address());
    ASSERT_TRUE(geoclue.ready());
    manager->startUpdatingLocation();
    ASSERT_TRUE(env.runUntil([&] { return geoclue.active(); }, kBound));
    EXPECT_EQ(geoclue.desktopId(), "com.tarnwell.nubrisa");
    EXPECT_EQ(geoclue.accuracyLevel(), 8u);  // the best accuracy
    EXPECT_EQ(geoclue.distanceThreshold(), 10u);

    // Each publish becomes one signal and one delegate batch holding a single Location, with the
    // given number as its accuracy.
    geoclue.publish(39.9042, 116.4074, 3000);
    ASSERT_TRUE(env.runUntil([&] { return recorder.batches.size() == 1; }, kBound));
    EXPECT_EQ(recorder.batches[0], (std::vector<Location>{Location{{39.9042, 116.4074}, 3000}}));
    geoclue.publish(31.23, 121.47, 500);
    ASSERT_TRUE(env.runUntil([&] { return recorder.batches.size() == 2; }, kBound));
    EXPECT_EQ(recorder.batches[1], (std::vector<Location>{Location{{31.23, 121.47}, 500}}));

    manager->stopUpdatingLocation();
    ASSERT_TRUE(env.runUntil([&] { return geoclue.stops() == 1; }, kBound));
    EXPECT_FALSE(geoclue.active());
}

TEST_F(GeoClue, UpdatesEndedWhileTheUserIsStillAskedLeaveNoClientRunning) {
    nbtest::GeoClueStandIn geoclue(privateBus.address());
    ASSERT_TRUE(geoclue.ready());
    // Leaves Start unanswered, as GeoClue does while it waits for the user to grant permission.
    geoclue.holdStart();
    manager->startUpdatingLocation();
    ASSERT_TRUE(env.runUntil([&] { return geoclue.startsWaiting() == 1; }, kBound));

    // The app leaves the foreground before the user answers GeoClue's question.
    manager->stopUpdatingLocation();
    // Stopping while Start is still pending still sends one Stop.
    ASSERT_TRUE(env.runUntil([&] { return geoclue.stops() == 1; }, kBound));
    // The user allows it afterwards: GeoClue starts the client, which the app stops again.
    geoclue.answerStart();
    // After the late answer the client runs, so the source must stop it a second time, which
    // brings the stop count to 2.
    ASSERT_TRUE(env.runUntil([&] { return geoclue.stops() == 2; }, kBound));
    EXPECT_FALSE(geoclue.active());
    geoclue.publish(39.9042, 116.4074, 3000);
    EXPECT_TRUE(recorder.batches.empty());
}

TEST_F(GeoClue, AStartAnsweredLateStopsNoClientOfUpdatesBegunSince) {
    nbtest::GeoClueStandIn geoclue(privateBus.address());
    ASSERT_TRUE(geoclue.ready());
    geoclue.holdStart();
    manager->startUpdatingLocation();
    ASSERT_TRUE(env.runUntil([&] { return geoclue.startsWaiting() == 1; }, kBound));
    manager->stopUpdatingLocation();
    ASSERT_TRUE(env.runUntil([&] { return geoclue.stops() == 1; }, kBound));

    // Updates begin again on the same connection, whose client GeoClue gives again; the user
    // then allows it, and both Starts are answered.
    manager->startUpdatingLocation();
    // The second start reuses the same client, so two Starts are now pending at once.
    ASSERT_TRUE(env.runUntil([&] { return geoclue.startsWaiting() == 2; }, kBound));
    geoclue.answerStart();
    geoclue.publish(39.9042, 116.4074, 3000);
    ASSERT_TRUE(env.runUntil([&] { return recorder.batches.size() == 1; }, kBound));
    EXPECT_TRUE(geoclue.active());
    // The late answer to the first Start must not trigger a Stop, because updates were begun
    // again: the count stays at the single stop from before.
    EXPECT_EQ(geoclue.stops(), 1);
}

TEST_F(GeoClue, AStartTheUserAnswersAfterTheBoundStillGivesPositions) {
    nbtest::GeoClueStandIn geoclue(privateBus.address());
    ASSERT_TRUE(geoclue.ready());
    kit::GeoClueLocationSource::Options options;
    options.desktopId = "com.tarnwell.nubrisa";
    // With a 0.2-second timeout, Start's reply comes after the call has already given up.
    options.timeoutSeconds = 0.2;
    // Installed over the fixture's source for the rest of this test, so the manager uses the
    // source with the short timeout.
    kit::ScopedLocationSource quick(std::make_shared<kit::GeoClueLocationSource>(appBus, options));
    geoclue.holdStart();
    kit::LogCapture log;
    manager->startUpdatingLocation();
    // The timeout is logged, but the source keeps its client, so the later answer still yields
    // positions.
    ASSERT_TRUE(env.runUntil([&] { return log.contains("NoReply"); }, kBound));

    // The user allows it at last: GeoClue starts the client and its positions come.
    geoclue.answerStart();
    geoclue.publish(39.9042, 116.4074, 3000);
    ASSERT_TRUE(env.runUntil([&] { return recorder.batches.size() == 1; }, kBound));
    EXPECT_EQ(recorder.batches[0], (std::vector<Location>{Location{{39.9042, 116.4074}, 3000}}));
    manager->stopUpdatingLocation();
    ASSERT_TRUE(env.runUntil([&] { return geoclue.stops() == 1; }, kBound));
}

TEST_F(GeoClue, AMissingOrRefusingServiceGivesNoPositionAndSaysWhy) {
    // Three cases: no service on the bus, client creation refused, and Start refused.
    enum class Refusal { Absent, Client, Start };
    for (Refusal refusal : {Refusal::Absent, Refusal::Client, Refusal::Start}) {
        SCOPED_TRACE(static_cast<int>(refusal));
        std::optional<nbtest::GeoClueStandIn> geoclue;
        if (refusal != Refusal::Absent) {
            geoclue.emplace(privateBus.address());
            ASSERT_TRUE(geoclue->ready());
            if (refusal == Refusal::Client) geoclue->refuseClient(nbtest::kAccessDenied);
            if (refusal == Refusal::Start) geoclue->refuseStart(nbtest::kAccessDenied);
        }
        kit::LogCapture log;
        // A manager of its own for each case, using the fixture's source; all cases share the one
        // recorder, which must stay empty throughout.
        kit::LocationManager refused;
        refused.setDelegate(kit::WeakPtr<kit::LocationManagerDelegate>(recorder.weakFactory.getWeakPtr()));
        refused.startUpdatingLocation();
        ASSERT_TRUE(env.runUntil([&] { return log.contains("GeoClue gives no position"); }, kBound));
        // The logged D-Bus error name tells which failure occurred.
        EXPECT_TRUE(log.contains(refusal == Refusal::Absent ? "ServiceUnknown" : "AccessDenied"));
        refused.stopUpdatingLocation();
    }
    EXPECT_TRUE(recorder.batches.empty());
}

TEST_F(GeoClue, PositionsThatAreNotOnesOrNotFromGeoClueAreIgnored) {
    nbtest::GeoClueStandIn geoclue(privateBus.address());
    ASSERT_TRUE(geoclue.ready());
    manager->startUpdatingLocation();
    ASSERT_TRUE(env.runUntil([&] { return geoclue.active(); }, kBound));

    kit::LogCapture log;
    // A stranger announces a position of its own, straight to the app.
    auto stranger = kit::dbus::Bus::openAddress(privateBus.address());
    ASSERT_NE(stranger, nullptr);
    nbtest::sendDirectedSignal(*stranger, appBus->uniqueName(), nbtest::GeoClueStandIn::kClientPath,
                               "org.freedesktop.GeoClue2.Client", "LocationUpdated",
                               sdbus::ObjectPath("/"), sdbus::ObjectPath("/fake/Location"));
    ASSERT_TRUE(env.runUntil([&] { return log.contains("sender that is not GeoClue"); }, kBound));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Latitude above 90, longitude below -180, and a NaN latitude: each one is logged and dropped.
    for (auto [latitude, longitude] : {std::pair{95.0, 10.0}, std::pair{10.0, -180.5}, std::pair{nan, 10.0}}) {
        SCOPED_TRACE(std::to_string(latitude) + ", " + std::to_string(longitude));
        // Cleared so that each case's wait sees only its own log line.
        log.clear();
        geoclue.publish(latitude, longitude, 100);
        ASSERT_TRUE(env.runUntil([&] { return log.contains("not one; ignored"); }, kBound));
    }
    // A valid position afterwards shows the source still works, and since there is exactly one
    // batch, none of the rejected positions got through.
    geoclue.publish(25.04, 102.71, 100);
    ASSERT_TRUE(env.runUntil([&] { return !recorder.batches.empty(); }, kBound));
    EXPECT_EQ(recorder.batches, (std::vector<std::vector<Location>>{{Location{{25.04, 102.71}, 100}}}));
}

}  // namespace
