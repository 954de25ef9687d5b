/*
 * Tracks one peripheral's connection for the backend and ends connections by number, so a late end
 * of an old connection cannot disconnect a newer one.
 */
#include "kit/ble/PeripheralShared.h"

#include "kit/ble/CentralShared.h"

namespace kit::ble {

PeripheralShared::PeripheralShared(std::string identifier, std::weak_ptr<CentralShared> central)
    : identifier(std::move(identifier)), central(std::move(central)) {}

std::shared_ptr<Backend> PeripheralShared::backend() const {
    auto shared = central.lock();
    return shared ? shared->backend.lock() : nullptr;
}

std::uint64_t PeripheralShared::connectedNumber() const {
    std::lock_guard lock(mutex);
    return state == PeripheralState::Connected ? connection : 0;
}

std::optional<PeripheralState> PeripheralShared::markDisconnected(std::uint64_t number) {
    std::vector<std::shared_ptr<Service>> dropped;
    PeripheralState previous;
    {
        std::lock_guard lock(mutex);
        // For example, an end reported for connection 3 after connection 4 began finds 4 here and
        // changes nothing.
        if (number != 0 && connection != number) return std::nullopt;
        previous = state;
        state = PeripheralState::Disconnected;
        connection = 0;
        dropped.swap(services);
    }
    // Updated after the lock is released, since each characteristic has its own mutex.
    for (const auto& service : dropped) {
        for (const auto& characteristic : service->characteristics()) characteristic->setNotifying(false);
    }
    return previous;
}

}  // namespace kit::ble
