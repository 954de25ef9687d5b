#pragma once
// A source that knows one position and reports it once each time updates start, on the main
// run loop (a position posted like a real fix, not delivered inside startUpdates).
#include "kit/services/LocationSource.h"

namespace kit {

class FixedLocationSource : public LocationSource {
public:
    explicit FixedLocationSource(Coordinate position) : position_(position) {}

    Coordinate position() const { return position_; }

    std::unique_ptr<Updates> startUpdates(Report report) override;

private:
    Coordinate position_;
};

}  // namespace kit
