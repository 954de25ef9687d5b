#pragma once
// What a Reachability monitor reads: the network state at this moment.
#include "kit/net/Reachability.h"

namespace kit {

class ReachabilitySource {
public:
    virtual ~ReachabilitySource() = default;

    // Reads the current state; called from the monitor's background queue and from the main
    // thread, so implementations must be safe from any thread. Answers NotReachable,
    // ReachableViaWWAN or ReachableViaWiFi.
    virtual Reachability::Status read() = 0;
};

}  // namespace kit
