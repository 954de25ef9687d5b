/*
 * Tests LocationManager with a FixedLocationSource and with the source derived from the settings.
 * A fix arrives from the loop once per start, and is dropped if updates stop or the manager or
 * delegate is gone first. Location services are off when there is no source or when the installed
 * source is null. The settings entry "location" yields a source only when it holds a latitude and
 * a longitude that are both usable numbers; an unusable entry is logged once.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kit/core/Log.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/core/WeakPtr.h"
#include "kit/services/FixedLocationSource.h"
#include "kit/services/LocationManager.h"
#include "kit/services/ScopedLocationSource.h"
#include "kit/store/Settings.h"

namespace kit {
namespace {

class RecordingDelegate : public LocationManagerDelegate {
public:
    void didUpdateLocations(LocationManager&, const std::vector<Location>& locations) override {
        batches.push_back(locations);
    }
    std::vector<std::vector<Location>> batches;
    WeakPtrFactory<RecordingDelegate> weakFactory{this};
};

const Coordinate kBeijing{39.9042, 116.4074};

class FixedSourceManager : public testing::Test {
protected:
    TaskEnvironment env_;
    // Installed for the fixture's whole lifetime; each test's manager is a local, so it is
    // destroyed before the source is uninstalled.
    ScopedLocationSource installed_{std::make_shared<FixedLocationSource>(kBeijing)};
    RecordingDelegate delegate_;
};

TEST_F(FixedSourceManager, DeliversTheFixOnTheMainLoopWhileUpdating) {
    LocationManager manager;
    manager.setDelegate(delegate_.weakFactory.getWeakPtr());
    EXPECT_TRUE(LocationManager::locationServicesEnabled());

    manager.startUpdatingLocation();
    manager.startUpdatingLocation();  // already started: no second fix
    EXPECT_TRUE(manager.isUpdatingLocation());
    EXPECT_TRUE(delegate_.batches.empty());
    // A zero-length run performs the tasks already due, including the fix posted by the first
    // start.
    env_.runFor(0);
    EXPECT_EQ(delegate_.batches, (std::vector<std::vector<Location>>{{Location{kBeijing}}}));

    // A stop before the fix arrives drops it; a restart reports again.
    manager.stopUpdatingLocation();
    manager.startUpdatingLocation();
    manager.stopUpdatingLocation();
    // Neither the fix dropped by the stop nor the one from the restart that was stopped at once is
    // delivered, so the count stays at 1.
    env_.runFor(1);
    EXPECT_EQ(delegate_.batches.size(), 1u);
    manager.startUpdatingLocation();
    env_.runFor(1);
    EXPECT_EQ(delegate_.batches.size(), 2u);
}

TEST_F(FixedSourceManager, AFixForAManagerOrDelegateThatIsGoneIsDropped) {
    {
        LocationManager manager;
        manager.setDelegate(delegate_.weakFactory.getWeakPtr());
        manager.startUpdatingLocation();
    }
    auto late = std::make_unique<RecordingDelegate>();
    LocationManager manager;
    manager.setDelegate(late->weakFactory.getWeakPtr());
    manager.startUpdatingLocation();
    late.reset();
    env_.runFor(1);
    EXPECT_TRUE(delegate_.batches.empty());
}

TEST(LocationServices, OffWithoutASourceAndFromTheSettingsOtherwise) {
    TaskEnvironment env;
    {
        // Empty settings and no installed source: services are off, and a start is refused and
        // logged.
        ScopedSettings settings(Value::object());
        EXPECT_FALSE(LocationManager::locationServicesEnabled());
        LogCapture log;
        LocationManager manager;
        manager.startUpdatingLocation();
        EXPECT_FALSE(manager.isUpdatingLocation());
        EXPECT_TRUE(log.contains("services are off"));
    }
    {
        ScopedSettings settings(Value{{"location", {{"latitude", -33.9}, {"longitude", 151.2}}}});
        // With a usable entry, the installed source is a FixedLocationSource at exactly that
        // position.
        auto source = std::dynamic_pointer_cast<FixedLocationSource>(LocationSource::installed());
        ASSERT_TRUE(source);
        EXPECT_EQ(source->position(), (Coordinate{-33.9, 151.2}));
        // An installed source wins over the settings, "none" included.
        ScopedLocationSource off(nullptr);
        EXPECT_FALSE(LocationManager::locationServicesEnabled());
    }
}

// An entry that is not a position is no position, however often the source is asked for; it is
// told about once, by its key.
TEST(LocationServices, AnEntryThatIsNoPositionIsToldOnceAndGivesNone) {
    // A string, an array, a latitude given as text, a latitude of 95 beyond the range, and a
    // missing longitude.
    const Value unusable[] = {
        Value("39.9,116.4"),
        Value::array({39.9, 116.4}),
        Value{{"latitude", "39.9"}, {"longitude", 116.4}},
        Value{{"latitude", 95.0}, {"longitude", 116.4}},
        Value{{"latitude", 39.9}},
    };
    for (const Value& entry : unusable) {
        SCOPED_TRACE(entry.dump());
        ScopedSettings settings(Value{{"location", entry}});
        LogCapture log;
        // Three lookups in a row check that the warning is not logged again on each use.
        for (int use = 0; use < 3; ++use) {
            EXPECT_FALSE(LocationSource::settingsPosition());
            EXPECT_FALSE(LocationSource::installed());
        }
        int told = 0;
        for (const auto& line : log.lines()) {
            told += line.find("Setting \"location\" ignored") != std::string::npos;
            EXPECT_EQ(line.find("116.4"), std::string::npos) << "the value is not repeated";
        }
        EXPECT_EQ(told, 1);
    }
    // A usable entry afterwards shows that the rejections came from the entries themselves and not
    // from the parsing.
    ScopedSettings settings(Value{{"location", {{"latitude", 39.9}, {"longitude", 116.4}}}});
    EXPECT_EQ(LocationSource::settingsPosition(), (Coordinate{39.9, 116.4}));
}

}  // namespace
}  // namespace kit
