#pragma once
// The app's network reachability monitor: one shared instance watching general reachability,
// and the probe that refreshes it before a decision.
//
// The monitor posts kit::Reachability::changeNotification
// ("com.rovan.networking.reachability.change") on the main thread whenever the status changes after
// monitoring has started, with the user info
// {"RZReachabilityNotificationStatusItem": the new status as a number}.
#include "kit/net/Reachability.h"

class RZReachabilityManager {
public:
    using Status = kit::Reachability::Status;

    // The one monitor, made on first use. It reads the machine's network until a test gives it
    // another source (monitor().setSource).
    static RZReachabilityManager& sharedManager();

    // Restarts the shared monitor, waits at most 0.1 s for its first reading and answers its
    // status at that moment: normally the fresh reading, otherwise the previous status (Unknown
    // before any reading). Called on the main thread, which it may block for that long.
    static Status netWorkReachable();

    Status status() const;
    // True when the status is mobile data or Wi-Fi; Unknown counts as not reachable.
    bool isReachable() const;

    kit::Reachability& monitor();

private:
    RZReachabilityManager();

    kit::Reachability monitor_;
};
