#include "kit/ble/Backend.h"

#include <mutex>
#include <utility>

#include "kit/ble/simulated/SimulatedRadio.h"

namespace kit::ble {

namespace {

std::mutex& currentMutex() {
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: a backend torn down among the other statics at exit could still be reached
// by a central that outlives it, or reach run-loop state that is already gone.
std::shared_ptr<Backend>& currentSlot() {
    static auto* slot = new std::shared_ptr<Backend>();
    return *slot;
}

}  // namespace

std::shared_ptr<Backend> Backend::current() {
    std::lock_guard lock(currentMutex());
    auto& slot = currentSlot();
    if (!slot) slot = SimulatedRadio::create();
    return slot;
}

void Backend::setCurrent(std::shared_ptr<Backend> backend) { exchangeCurrent(std::move(backend)); }

std::shared_ptr<Backend> Backend::exchangeCurrent(std::shared_ptr<Backend> backend) {
    std::shared_ptr<Backend> previous;
    {
        std::lock_guard lock(currentMutex());
        previous = std::exchange(currentSlot(), std::move(backend));
    }
    return previous;
}

}  // namespace kit::ble
