#pragma once
// Network reachability monitor, in the manner of the platform's reachability libraries.
//
// Status: Unknown (-1) until a first reading, NotReachable (0), ReachableViaWWAN (1, mobile
// data), ReachableViaWiFi (2, any wired or wireless LAN).
//
// Contract:
// - startMonitoring() (main thread) stops any earlier monitoring, takes a first reading at once
//   on the monitor's background queue, stores it as the status and calls the status callback from
//   that queue. It does not post the change notification for that first reading.
// - While monitoring, the source is read again every poll interval on the main run loop (a
//   kit::Timer, so tests drive it on the manual clock). A reading that differs from the stored
//   status updates it, calls the status callback and posts `changeNotification` on the default
//   notification centre, on the main thread, with the user info
//   {statusItemKey: the new status as a number}.
// - A first reading of a monitoring that has been stopped or restarted meanwhile is dropped.
// - status() may be read from any thread; the status is read and written atomically.
// - The status callback is one slot; setting it replaces the previous one. It is called with no
//   lock held.
#include <functional>
#include <memory>
#include <string_view>

#include "kit/core/Queue.h"
#include "kit/core/Timer.h"

namespace kit {

class ReachabilitySource;

class Reachability {
public:
    enum class Status : int {
        Unknown = -1,
        NotReachable = 0,
        ReachableViaWWAN = 1,
        ReachableViaWiFi = 2
    };

    static constexpr std::string_view changeNotification =
        "com.rovan.networking.reachability.change";
    static constexpr std::string_view statusItemKey = "RZReachabilityNotificationStatusItem";
    static constexpr double defaultPollIntervalSeconds = 2.0;

    using StatusCallback = std::function<void(Status)>;

    explicit Reachability(std::shared_ptr<ReachabilitySource> source,
                          double pollIntervalSeconds = defaultPollIntervalSeconds);
    ~Reachability();

    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    void startMonitoring();
    void stopMonitoring();

    Status status() const;
    // True for ReachableViaWWAN and ReachableViaWiFi; Unknown counts as not reachable.
    bool isReachable() const;

    void setStatusCallback(StatusCallback callback);

    // Replaces what is read (tests install a ManualReachabilitySource). A new source is a new
    // network: monitoring stops and the status goes back to Unknown until the next start.
    void setSource(std::shared_ptr<ReachabilitySource> source);

    struct State;

private:
    std::shared_ptr<State> state_;
    double pollIntervalSeconds_;
    // Work on the queue and the poll timer hold the state only weakly.
    Queue queue_{"kit.net.reachability"};
    std::shared_ptr<Timer> pollTimer_;
};

}  // namespace kit
