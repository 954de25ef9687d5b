#pragma once
// The inside of a SimulatedPeripheral, shared by the device and the radio it is on.
//
// Locking: `mutex` guards every field below it. The radio takes it while holding its own lock
// (radio first, device second), so the device never calls into its radio while holding it.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/ble/Types.h"
#include "kit/ble/simulated/SimulatedPeripheral.h"

namespace kit::ble {

struct PeripheralShared;

struct SimulatedPeripheral::State {
    struct ServiceSpec {
        UUID uuid;
        std::vector<CharacteristicSpec> characteristics;
    };

    State(std::string identifier, std::optional<std::string> advertisedName,
          std::vector<UUID> advertisedServices)
        : identifier(std::move(identifier)),
          advertisedName(advertisedName),
          advertisedServices(std::move(advertisedServices)),
          connectedName(std::move(advertisedName)) {}

    const std::string identifier;

    mutable std::mutex mutex;
    std::optional<std::string> advertisedName;
    std::vector<UUID> advertisedServices;
    std::optional<std::string> connectedName;
    std::vector<ServiceSpec> services;
    std::map<UUID, Bytes> values;
    std::set<Step> failures;
    bool inRange = true;
    std::weak_ptr<SimulatedRadio> radio;

    // The connection, changed by the radio only: the central's side of it, the radio's number
    // for it (0 while not connected) and the characteristics the central subscribed to.
    std::weak_ptr<PeripheralShared> link;
    std::uint64_t connection = 0;
    std::set<UUID> subscriptions;
};

}  // namespace kit::ble
