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

}  // namespace kit::ble
