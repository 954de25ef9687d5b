#pragma once
// What the purifier link tells its delegate. Every message arrives on the link's own queue.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ble/CentralManager.h"
#include "kit/ble/Peripheral.h"

class BLETransferDelegate {
public:
    virtual ~BLETransferDelegate() = default;

    // A named peripheral is connected.
    virtual void connectSuccessful(const std::shared_ptr<kit::ble::Peripheral>& peripheral) = 0;
    // A connection attempt failed.
    virtual void connectFaild() = 0;
    // The active peripheral was disconnected.
    virtual void disConnect() = 0;
    // One value from the purifier: the whole text of one notification or read, none when its
    // bytes are not UTF-8.
    virtual void receivedDataForPeripheralUUID_data(const kit::ble::UUID& characteristic,
                                                    const std::optional<std::string>& text) = 0;
    // Never sent by the link.
    virtual void peripheralFound(
        const std::vector<std::shared_ptr<kit::ble::Peripheral>>& list) = 0;
    // A named peripheral offering the purifier service was seen; the delegate connects it
    // through `central` if it wants it.
    virtual void peripheralFoundPeripheral_centralManager(
        const std::shared_ptr<kit::ble::Peripheral>& peripheral,
        const std::shared_ptr<kit::ble::CentralManager>& central) = 0;
};
