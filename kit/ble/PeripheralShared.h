#pragma once
// The backend's side of a Peripheral: its name, connection state, discovered services and the
// backend's number for the connection (or connection attempt) under way.
//
// Locking: `mutex` guards the fields below it and is never held while another lock is taken or
// while a delegate runs.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/ble/Peripheral.h"
#include "kit/ble/Types.h"

namespace kit::ble {

class Backend;
struct CentralShared;

struct PeripheralShared {
    PeripheralShared(std::string identifier, std::weak_ptr<CentralShared> central);

    // The backend of the peripheral's central; none once the central or the backend is gone.
    std::shared_ptr<Backend> backend() const;
    // The connection number while connected, 0 otherwise.
    std::uint64_t connectedNumber() const;
    // Ends the connection `number` (any connection when 0): the peripheral is disconnected, its
    // services dropped and their characteristics no longer notifying. Answers the state it was in,
    // none when `number` was not its connection any more.
    std::optional<PeripheralState> markDisconnected(std::uint64_t number = 0);

    const std::string identifier;
    const std::weak_ptr<CentralShared> central;
    // Set once, right after the Peripheral is made and before it is handed to anyone.
    std::weak_ptr<Peripheral> owner;

    mutable std::mutex mutex;
    std::optional<std::string> name;
    PeripheralState state = PeripheralState::Disconnected;
    std::weak_ptr<PeripheralDelegate> delegate;
    std::vector<std::shared_ptr<Service>> services;
    std::uint64_t connection = 0;
};

}  // namespace kit::ble
