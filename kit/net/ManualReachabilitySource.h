#pragma once
// A reachability source whose state is set by hand: tests, and programs that simulate a network.
#include <atomic>

#include "kit/net/ReachabilitySource.h"

namespace kit {

class ManualReachabilitySource final : public ReachabilitySource {
public:
    explicit ManualReachabilitySource(
        Reachability::Status status = Reachability::Status::ReachableViaWiFi);

    // Takes effect at the monitor's next reading (its first reading or its next poll).
    void setStatus(Reachability::Status status);
    Reachability::Status read() override;

private:
    std::atomic<Reachability::Status> status_;
};

}  // namespace kit
