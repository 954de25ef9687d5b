/*
 * Drives userMapLoactionModel with a TestSource installed through kit::ScopedLocationSource, so
 * each test feeds position batches by hand and reads back the kept point, its validity flag and
 * the manager's setup. Stopping destroys the source's Running handle, which empties the shared
 * callback slot so later deliveries go nowhere. Other suites run the model with a null source,
 * with a fixed position from the "location" setting, and with malformed settings.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/store/userMapLoactionModel.h"
#include "kit/core/Log.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/services/FixedLocationSource.h"
#include "kit/services/ScopedLocationSource.h"
#include "kit/store/Settings.h"

namespace {

using kit::Coordinate;
using kit::Location;

// A source the test drives: it hands every batch straight to the manager that started it.
class TestSource : public kit::LocationSource {
public:
    // Wraps the callback in a shared_ptr so the source and the Running handle share one slot; each
    // start is counted and replaces the earlier slot.
    std::unique_ptr<Updates> startUpdates(Report report) override {
        report_ = std::make_shared<Report>(std::move(report));
        ++starts_;
        return std::make_unique<Running>(report_);
    }
    void deliver(const std::vector<Location>& locations) {
        if (report_ && *report_) (*report_)(locations);
    }
    int starts() const { return starts_; }

private:
    struct Running : Updates {
        explicit Running(std::shared_ptr<Report> report) : report(std::move(report)) {}
        // deliver checks this emptied slot, so after a stop a delivery reaches nothing and the
        // kept point stays as it was.
        ~Running() override { *report = nullptr; }
        std::shared_ptr<Report> report;
    };
    std::shared_ptr<Report> report_;
    int starts_ = 0;
};

class UserLocation : public testing::Test {
protected:
    kit::TaskEnvironment env_;
    std::shared_ptr<TestSource> source_ = std::make_shared<TestSource>();
    // Declared after source_ so it installs an already-built source; as the last member it is
    // destroyed first, before source_ and env_.
    kit::ScopedLocationSource installed_{source_};
};

TEST_F(UserLocation, KeepsTheLastPositionInRange) {
    struct Case {
        Coordinate update;
        Coordinate kept;
        bool valid;
    };
    // Each update follows the one before it.
    const std::vector<Case> cases = {
        {{39.9, 116.4}, {39.9, 116.4}, true},
        {{95.0, 116.4}, {39.9, 116.4}, true},  // out of range: ignored
        {{90.05, 10}, {90.05, 10}, true},      // the upper latitude bound is 90.1
        {{90.1, 10}, {90.05, 10}, true},
        {{-90, 10}, {90.05, 10}, true},
        {{-89.99, -179.99}, {-89.99, -179.99}, true},
        {{10, 180}, {-89.99, -179.99}, true},
        {{10, -180}, {-89.99, -179.99}, true},
        {{0, 0}, {0, 0}, false},  // taken, but not a position
        {{0, 0.01}, {0, 0.01}, true},
    };
    userMapLoactionModel model("12");
    EXPECT_FALSE(model.isUserLocationPoint());
    EXPECT_EQ(model.userLocationPoint(), (Coordinate{0, 0}));
    // Traced through the table: after (39.9, 116.4), latitude 95 leaves the point; 90.05 is taken
    // but 90.1 and -90 are not, so both latitude ends are excluded; longitudes 180 and -180 are
    // refused; (0, 0) is stored yet reports invalid.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.update.latitude << ", " << c.update.longitude);
        source_->deliver({Location{c.update}});
        EXPECT_EQ(model.userLocationPoint(), c.kept);
        EXPECT_EQ(model.isUserLocationPoint(), c.valid);
    }
}

TEST_F(UserLocation, ABatchGivesItsFirstPositionAndAnEmptyOneNothing) {
    userMapLoactionModel model("12");
    source_->deliver({Location{{31.2, 121.5}}, Location{{39.9, 116.4}}});
    EXPECT_EQ(model.userLocationPoint(), (Coordinate{31.2, 121.5}));
    source_->deliver({});
    EXPECT_EQ(model.userLocationPoint(), (Coordinate{31.2, 121.5}));
    // The first of a batch decides even when it is out of range.
    source_->deliver({Location{{100, 0}}, Location{{39.9, 116.4}}});
    // Had the later (39.9, 116.4) been used, the point would have moved; it stays at (31.2,
    // 121.5).
    EXPECT_EQ(model.userLocationPoint(), (Coordinate{31.2, 121.5}));
}

TEST_F(UserLocation, CreationSetsUpAndStartsTheManager) {
    struct Case {
        const char* version;
        bool asksPermission;
    };
    // Versions below 8.0, including the three-part 7.1.2, expect no when-in-use request, while 8.0
    // and 12 expect one; every case expects best accuracy, a distance filter of 10 and updates
    // already running.
    for (const Case& c :
         {Case{"7.1", false}, Case{"7.1.2", false}, Case{"8.0", true}, Case{"12", true}}) {
        SCOPED_TRACE(c.version);
        userMapLoactionModel model(c.version);
        ASSERT_NE(model.locationManager(), nullptr);
        EXPECT_EQ(model.locationManager()->desiredAccuracy(), kit::LocationAccuracy::Best);
        EXPECT_EQ(model.locationManager()->distanceFilter(), 10);
        EXPECT_EQ(model.locationManager()->whenInUseAuthorizationRequested(), c.asksPermission);
        EXPECT_TRUE(model.locationManager()->isUpdatingLocation());
    }
}

TEST_F(UserLocation, StoppedUpdatesDeliverNothingAndThePointSurvives) {
    userMapLoactionModel model("12");
    source_->deliver({Location{{39.9, 116.4}}});
    model.stopUserLocation();
    source_->deliver({Location{{31.2, 121.5}}});
    EXPECT_EQ(model.userLocationPoint(), (Coordinate{39.9, 116.4}));

    model.startUserLocation();
    // One start at construction and one here, so the restart went through the source again.
    EXPECT_EQ(source_->starts(), 2);
    source_->deliver({Location{{31.2, 121.5}}});
    EXPECT_EQ(model.userLocationPoint(), (Coordinate{31.2, 121.5}));
}

TEST(UserLocationServicesOff, NoManagerAndNeverAPosition) {
    kit::TaskEnvironment env;
    // A null source means services are off: the model gets no manager, and start and stop are
    // still expected to return without effect.
    kit::ScopedLocationSource off(nullptr);
    userMapLoactionModel model("12");
    EXPECT_EQ(model.locationManager(), nullptr);
    model.startUserLocation();
    model.stopUserLocation();
    env.runFor(1);
    EXPECT_FALSE(model.isUserLocationPoint());
}

TEST(UserLocationFromSettings, AFixedPositionArrivesOnTheMainLoop) {
    kit::TaskEnvironment env;
    kit::ScopedSettings settings(
        kit::Value{{"location", {{"latitude", 39.9042}, {"longitude", 116.4074}}}});
    userMapLoactionModel model("12");
    EXPECT_FALSE(model.isUserLocationPoint());  // posted, like a real fix
    // The setting's position is posted rather than set during construction, so it appears only
    // once the loop has run.
    env.runFor(0);
    EXPECT_TRUE(model.isUserLocationPoint());
    EXPECT_EQ(model.userLocationPoint(), (Coordinate{39.9042, 116.4074}));
}

TEST(UserLocationFromSettings, AMalformedSettingMeansServicesOff) {
    kit::TaskEnvironment env;
    // Each entry is wrong in its own way: a plain string, a latitude given as text, and latitude
    // 91, out of range.
    for (const kit::Value& entry :
         {kit::Value("39.9,116.4"), kit::Value{{"latitude", "39.9"}, {"longitude", 116.4}},
          kit::Value{{"latitude", 91}, {"longitude", 116.4}}}) {
        SCOPED_TRACE(entry.dump());
        kit::ScopedSettings settings(kit::Value{{"location", entry}});
        kit::LogCapture log;
        userMapLoactionModel model("12");
        EXPECT_EQ(model.locationManager(), nullptr);
        EXPECT_TRUE(log.contains("Setting \"location\" ignored"));
        EXPECT_FALSE(log.contains("39.9"));  // settings values are never logged
    }
}

}  // namespace
