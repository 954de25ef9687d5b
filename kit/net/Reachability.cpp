/*
 * Monitors reachability by reading a shared ReachabilitySource: startMonitoring takes one reading
 * on the background queue, then a repeating timer reads again and reports changes. Both tasks hold
 * the State weakly and capture the generation current when they were scheduled, so a stop, restart
 * or setSource, each of which bumps the generation, makes a pending reading discard itself. The
 * source and callback are swapped under the State's mutex but used after it is released, so a slow
 * read or a callback that calls back into this monitor runs with no lock held.
 */
#include "kit/net/Reachability.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "kit/core/NotificationCenter.h"
#include "kit/net/ReachabilitySource.h"

namespace kit {

struct Reachability::State {
    std::atomic<Status> status{Status::Unknown};
    // Counts starts and stops, so that readings of an earlier monitoring can tell they are stale.
    std::atomic<std::uint64_t> generation{0};

    std::mutex mutex;
    std::shared_ptr<ReachabilitySource> source;
    // Shared, so that a call made after the lock is released keeps the callback alive.
    std::shared_ptr<const StatusCallback> callback;

    // Copies the source pointer under the lock and reads outside it; with no source installed the
    // network counts as not reachable.
    Status read() {
        std::shared_ptr<ReachabilitySource> current;
        {
            std::lock_guard lock(mutex);
            current = source;
        }
        return current ? current->read() : Status::NotReachable;
    }

    void notify(Status value) {
        std::shared_ptr<const StatusCallback> current;
        {
            std::lock_guard lock(mutex);
            current = callback;
        }
        if (current && *current) (*current)(value);
    }
};

Reachability::Reachability(std::shared_ptr<ReachabilitySource> source, double pollIntervalSeconds)
    : state_(std::make_shared<State>()), pollIntervalSeconds_(pollIntervalSeconds) {
    state_->source = std::move(source);
}

Reachability::~Reachability() { stopMonitoring(); }

void Reachability::startMonitoring() {
    stopMonitoring();
    // The stop above already bumped the generation; bumping again gives this start its own number.
    // For example, an earlier start captured 1, the stop makes it 2 and this start 3, so that
    // earlier start's pending tasks no longer match.
    const std::uint64_t generation = ++state_->generation;
    std::weak_ptr<State> weakState = state_;

    queue_.async([weakState, generation] {
        auto state = weakState.lock();
        if (!state) return;
        Status reading = state->read();
        // Checked after the read, which may be slow, so a stop or restart during it drops the
        // result.
        if (state->generation.load() != generation) return;
        // Stored without comparing, so a later poll that reads the same value reports nothing.
        state->status.store(reading);
        state->notify(reading);
    });

    pollTimer_ =
        Timer::scheduleRepeating(pollIntervalSeconds_, [weakState, generation](Timer& timer) {
            auto state = weakState.lock();
            // A destroyed monitor or a newer generation ends this timer from within its own tick.
            if (!state || state->generation.load() != generation) {
                timer.invalidate();
                return;
            }
            Status reading = state->read();
            // exchange stores the reading and returns the old value in one step, so an unchanged
            // reading is neither notified nor posted.
            Status previous = state->status.exchange(reading);
            if (previous == reading) return;
            state->notify(reading);
            // Posted after the callback, with the status as its int value, e.g. 2 for
            // ReachableViaWiFi.
            NotificationCenter::defaultCenter().post(
                std::string(changeNotification), {},
                Value{{std::string(statusItemKey), static_cast<int>(reading)}});
        });
}

void Reachability::stopMonitoring() {
    // Bumping first makes a first reading still pending on the queue drop its result, since only
    // the timer is invalidated here.
    ++state_->generation;
    if (pollTimer_) {
        pollTimer_->invalidate();
        pollTimer_.reset();
    }
}

Reachability::Status Reachability::status() const { return state_->status.load(); }

bool Reachability::isReachable() const {
    Status current = status();
    return current == Status::ReachableViaWWAN || current == Status::ReachableViaWiFi;
}

void Reachability::setStatusCallback(StatusCallback callback) {
    auto shared = std::make_shared<const StatusCallback>(std::move(callback));
    std::lock_guard lock(state_->mutex);
    state_->callback = std::move(shared);
}

void Reachability::setSource(std::shared_ptr<ReachabilitySource> source) {
    stopMonitoring();
    {
        std::lock_guard lock(state_->mutex);
        state_->source = std::move(source);
    }
    // Unknown until the next start reads the new source; isReachable answers false meanwhile.
    state_->status.store(Status::Unknown);
}

}  // namespace kit
