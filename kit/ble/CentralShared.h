#pragma once
// The backend's side of a CentralManager: what the backend reads and updates (reported state,
// the running scan, the Peripheral object of each device) and the way it reports events, by
// posting them on the central's queue.
//
// Locking: `mutex` guards the fields below it and is never held while another lock is taken or
// while a delegate runs.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/ble/CentralManager.h"
#include "kit/ble/Types.h"

namespace kit {
class Queue;
}

namespace kit::ble {

class Backend;

struct CentralShared : std::enable_shared_from_this<CentralShared> {
    CentralShared(std::shared_ptr<Queue> queue, std::weak_ptr<Backend> backend,
                  std::weak_ptr<CentralManagerDelegate> delegate);

    // Runs `work` as work of the central's queue, with the central, unless the central is gone
    // by then. Never runs it inside this call.
    void post(std::function<void(CentralManager&)> work) const;

    // The central's one Peripheral object for the device `identifier`, made on first use with
    // `name` as its name.
    std::shared_ptr<Peripheral> peripheralFor(const std::string& identifier,
                                              const std::optional<std::string>& name);
    std::vector<std::shared_ptr<Peripheral>> knownPeripherals() const;

    const std::shared_ptr<Queue> queue;
    const std::weak_ptr<Backend> backend;
    // Set once, right after the central is made and before it is handed to anyone.
    std::weak_ptr<CentralManager> owner;

    mutable std::mutex mutex;
    std::weak_ptr<CentralManagerDelegate> delegate;
    ManagerState state = ManagerState::Unknown;
    bool scanning = false;
    std::vector<UUID> scanServices;
    ScanDuplicates duplicates = ScanDuplicates::Filter;
    // The devices reported by the running scan.
    std::set<std::string> reported;
    std::map<std::string, std::shared_ptr<Peripheral>> peripherals;
};

// A backend's centrals, held weakly: a central that is gone drops out when the list is next
// read or changed. Not locked: the backend guards it with its own lock or queue.
class CentralList {
public:
    void add(const std::shared_ptr<CentralShared>& central);
    // Removes `central`, and every central that is gone.
    void remove(const std::shared_ptr<CentralShared>& central);
    // The centrals still alive, in the order they were added.
    std::vector<std::shared_ptr<CentralShared>> live();
    bool contains(const CentralShared& central) const;

private:
    std::vector<std::weak_ptr<CentralShared>> centrals_;
};

}  // namespace kit::ble
