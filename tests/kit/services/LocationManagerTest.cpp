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
    env_.runFor(0);
    EXPECT_EQ(delegate_.batches, (std::vector<std::vector<Location>>{{Location{kBeijing}}}));

    // A stop before the fix arrives drops it; a restart reports again.
    manager.stopUpdatingLocation();
    manager.startUpdatingLocation();
    manager.stopUpdatingLocation();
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
        auto source = std::dynamic_pointer_cast<FixedLocationSource>(LocationSource::installed());
        ASSERT_TRUE(source);
        EXPECT_EQ(source->position(), (Coordinate{-33.9, 151.2}));
        // An installed source wins over the settings, "none" included.
        ScopedLocationSource off(nullptr);
        EXPECT_FALSE(LocationManager::locationServicesEnabled());
    }
}

}  // namespace
}  // namespace kit
