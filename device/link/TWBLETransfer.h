#pragma once
// The link to the purifier over Bluetooth LE, in the central role. It scans for peripherals
// offering the purifier service FFE0, leaves the choice among named ones to its delegate,
// connects, finds characteristic FFE1, subscribes to it, hands every value the purifier sends
// to the delegate as one text and writes commands as ASCII texts, without response.
//
// A device that advertises no name is connected by the link itself to learn its name; that
// connection is ended again, and a device that revealed a name is then offered to the delegate
// like any named one. The delegate is told only of connections it asked for, and never of one
// that would take the place of the peripheral it is connected to.
//
// Values are handed on only from the active peripheral while its connection, the one the
// delegate was told of, lasts; anything else a peripheral sends is dropped.
//
// The link's central manager reports on the link's own serial queue; every delegate message
// runs there. Writes come from the main thread. The name-clearing timer runs on the main run
// loop. The fields shared between those threads are guarded by the link.
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "device/link/BLETransferDelegate.h"
#include "kit/ble/CentralManager.h"
#include "kit/ble/Peripheral.h"
#include "kit/core/Queue.h"
#include "kit/core/Timer.h"

class TWBLETransfer : public kit::ble::CentralManagerDelegate,
                      public kit::ble::PeripheralDelegate,
                      public std::enable_shared_from_this<TWBLETransfer> {
public:
    static inline const kit::ble::UUID kServiceUUID{"FFE0"};
    static inline const kit::ble::UUID kCharacteristicUUID{"FFE1"};

    // The process's link, made on first use on the current radio.
    static std::shared_ptr<TWBLETransfer> sharedInstance();
    // For tests: forgets the process's link (its central is dropped); the next sharedInstance()
    // makes a new one on the radio current then.
    static void resetSharedInstanceForTesting();

    ~TWBLETransfer() override;

    // Starts scanning for FFE0 with duplicates and arms the name-clearing timer.
    void findPeripheral();
    void stopScanPeripheral();
    // Writes `text` as ASCII without response to FFE1 of `peripheral`; a text that is not ASCII,
    // no text or a peripheral not set up receives nothing.
    void writeData_data(const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                        std::optional<std::string_view> text);
    // The name-clearing timer's action.
    void cleanDeviceName();

    std::shared_ptr<BLETransferDelegate> delegate() const;
    void setDelegate(std::shared_ptr<BLETransferDelegate> delegate);
    const std::shared_ptr<kit::ble::CentralManager>& centralManger() const;
    std::shared_ptr<kit::ble::Peripheral> activePeripheral() const;
    void setActivePeripheral(std::shared_ptr<kit::ble::Peripheral> peripheral);
    // The link's own queue, on which its central reports.
    const std::shared_ptr<kit::Queue>& queue() const;

    // kit::ble::CentralManagerDelegate
    void centralManagerDidUpdateState(kit::ble::CentralManager& central) override;
    void centralManagerDidDiscoverPeripheral(
        kit::ble::CentralManager& central, const std::shared_ptr<kit::ble::Peripheral>& peripheral,
        const kit::ble::AdvertisementData& advertisement, int rssi) override;
    void centralManagerDidConnectPeripheral(
        kit::ble::CentralManager& central,
        const std::shared_ptr<kit::ble::Peripheral>& peripheral) override;
    void centralManagerDidFailToConnectPeripheral(
        kit::ble::CentralManager& central, const std::shared_ptr<kit::ble::Peripheral>& peripheral,
        const std::optional<kit::ble::Error>& error) override;
    void centralManagerDidDisconnectPeripheral(
        kit::ble::CentralManager& central, const std::shared_ptr<kit::ble::Peripheral>& peripheral,
        const std::optional<kit::ble::Error>& error) override;

    // kit::ble::PeripheralDelegate
    void peripheralDidDiscoverServices(const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                                       const std::optional<kit::ble::Error>& error) override;
    void peripheralDidDiscoverCharacteristics(
        const std::shared_ptr<kit::ble::Peripheral>& peripheral,
        const std::shared_ptr<kit::ble::Service>& service,
        const std::optional<kit::ble::Error>& error) override;
    void peripheralDidUpdateNotificationState(
        const std::shared_ptr<kit::ble::Peripheral>& peripheral,
        const std::shared_ptr<kit::ble::Characteristic>& characteristic,
        const std::optional<kit::ble::Error>& error) override;
    void peripheralDidUpdateValue(const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                                  const std::shared_ptr<kit::ble::Characteristic>& characteristic,
                                  const std::optional<kit::ble::Error>& error) override;

private:
    TWBLETransfer();
    void init();
    void createCentralManger();
    // The central, read under the lock: the queue's handlers may run before creation returns.
    std::shared_ptr<kit::ble::CentralManager> central() const;
    // Main thread only: arms the name-clearing timer when a vehicle name was ever chosen and no
    // timer is pending.
    void armNameClearingTimer();

    std::shared_ptr<kit::Queue> queue_;
    std::shared_ptr<kit::ble::CentralManager> centralManger_;
    mutable std::mutex mutex_;
    std::shared_ptr<BLETransferDelegate> delegate_;
    std::shared_ptr<kit::ble::Peripheral> activePeripheral_;
    // The named peripheral whose connection the delegate was told of, until it ends.
    std::shared_ptr<kit::ble::Peripheral> connectedPeripheral_;
    // Peripherals that advertise no name, which the link itself connects to learn one. Their
    // connections are never the delegate's; touched on the link's queue only.
    std::set<std::shared_ptr<kit::ble::Peripheral>> probing_;
    std::shared_ptr<kit::Timer> timerTemp_;
};
