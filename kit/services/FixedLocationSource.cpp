#include "kit/services/FixedLocationSource.h"

#include <atomic>

#include "kit/core/RunLoop.h"

namespace kit {

namespace {

class FixedUpdates : public LocationSource::Updates {
public:
    FixedUpdates() : alive_(std::make_shared<std::atomic<bool>>(true)) {}
    ~FixedUpdates() override { *alive_ = false; }

    std::shared_ptr<const std::atomic<bool>> alive() const { return alive_; }

private:
    std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace

std::unique_ptr<LocationSource::Updates> FixedLocationSource::startUpdates(Report report) {
    auto updates = std::make_unique<FixedUpdates>();
    // The report is posted, so the one who started the updates has finished starting before
    // the fix arrives; a stop before then drops it.
    RunLoop::post([alive = updates->alive(), report = std::move(report), position = position_] {
        if (*alive) report({Location{position}});
    });
    return updates;
}

}  // namespace kit
