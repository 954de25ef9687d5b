/*
 * Keeps what a backend knows of one central and delivers its events. post sends each event with a
 * weak reference to the central, so it runs on the central's queue only while the central lives.
 * peripheralFor keeps one Peripheral per device identifier in a map, under the central's mutex.
 * CentralList holds a backend's centrals weakly and prunes expired ones whenever it is changed or
 * read.
 */
#include "kit/ble/CentralShared.h"

#include <algorithm>

#include "kit/ble/PeripheralShared.h"
#include "kit/core/Queue.h"

namespace kit::ble {

CentralShared::CentralShared(std::shared_ptr<Queue> queue, std::weak_ptr<Backend> backend,
                             std::weak_ptr<CentralManagerDelegate> delegate)
    : queue(std::move(queue)), backend(std::move(backend)), delegate(std::move(delegate)) {}

void CentralShared::post(std::function<void(CentralManager&)> work) const {
    // Only a weak reference to the central travels with the work: a central destroyed while its
    // events wait receives none of them.
    queue->async([central = owner, work = std::move(work)] {
        auto self = central.lock();
        if (!self) return;
        work(*self);
    });
}

std::shared_ptr<Peripheral> CentralShared::peripheralFor(const std::string& identifier,
                                                         const std::optional<std::string>& name) {
    std::lock_guard lock(mutex);
    auto found = peripherals.find(identifier);
    if (found != peripherals.end()) return found->second;
    // weak_from_this needs this CentralShared to be owned by a shared_ptr, as create makes it; the
    // peripheral holds its central weakly.
    auto shared = std::make_shared<PeripheralShared>(identifier, weak_from_this());
    // The name is set only when the object is made; a later call with another name for the same
    // identifier leaves it unchanged.
    shared->name = name;
    auto peripheral = std::make_shared<Peripheral>(shared);
    // Set before the peripheral is stored or returned, while nothing else can reach it.
    shared->owner = peripheral;
    peripherals.emplace(identifier, peripheral);
    return peripheral;
}

std::vector<std::shared_ptr<Peripheral>> CentralShared::knownPeripherals() const {
    std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<Peripheral>> result;
    result.reserve(peripherals.size());
    // The map is ordered by identifier, so the result is sorted by identifier, not by discovery
    // order.
    for (const auto& [identifier, peripheral] : peripherals) result.push_back(peripheral);
    return result;
}

void CentralList::add(const std::shared_ptr<CentralShared>& central) { centrals_.push_back(central); }

void CentralList::remove(const std::shared_ptr<CentralShared>& central) {
    std::erase_if(centrals_, [&](const std::weak_ptr<CentralShared>& weak) {
        auto strong = weak.lock();
        // Dropping expired entries here too keeps the vector from growing with dead centrals.
        return !strong || strong == central;
    });
}

std::vector<std::shared_ptr<CentralShared>> CentralList::live() {
    std::vector<std::shared_ptr<CentralShared>> alive;
    std::erase_if(centrals_, [&](const std::weak_ptr<CentralShared>& weak) {
        auto central = weak.lock();
        if (!central) return true;
        alive.push_back(std::move(central));
        return false;
    });
    return alive;
}

bool CentralList::contains(const CentralShared& central) const {
    // Compares addresses; an expired entry locks to null and never matches.
    return std::any_of(centrals_.begin(), centrals_.end(),
                       [&](const auto& weak) { return weak.lock().get() == &central; });
}

}  // namespace kit::ble
