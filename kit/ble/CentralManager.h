#pragma once
// The central role of Bluetooth LE: scan for peripherals that advertise given services, connect
// to them and cancel connections. Its peripherals are talked to through Peripheral.
//
// Contract:
// - Every delegate message, and every PeripheralDelegate message of its peripherals, runs as
//   work of the queue given at construction, one at a time, in the order the events happened;
//   never inside the call that caused it.
// - Right after construction the state is Unknown; the radio's state is then reported through
//   centralManagerDidUpdateState, and again at each change.
// - Scanning reports every advertising peripheral that offers one of the asked services (all
//   peripherals when none is asked). Without duplicates a peripheral is reported once per scan;
//   with duplicates at each of its advertisements. A connected peripheral does not advertise.
//   A new scan replaces the running one. Power-off ends the scan.
// - connect() of a peripheral that is connected or connecting does nothing. A connection
//   ends in didConnectPeripheral or didFailToConnectPeripheral.
// - cancelPeripheralConnection() of a connected peripheral ends in didDisconnectPeripheral
//   without an error; of a connecting one it ends the attempt with no report. A connection lost
//   otherwise (out of range, dropped by the peripheral) reports didDisconnectPeripheral with an
//   error. Power-off ends every connection with no report: the state change tells it.
// - Every call may be made from any thread. The delegate is held weakly.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ble/Peripheral.h"
#include "kit/ble/Types.h"

namespace kit {
class Queue;
}

namespace kit::ble {

class CentralManager;
class Backend;
struct CentralShared;

struct AdvertisementData {
    std::optional<std::string> localName;
    std::vector<UUID> serviceUUIDs;
};

class CentralManagerDelegate {
public:
    virtual ~CentralManagerDelegate() = default;
    virtual void centralManagerDidUpdateState(CentralManager& central) = 0;
    virtual void centralManagerDidDiscoverPeripheral(
        CentralManager& /*central*/, const std::shared_ptr<Peripheral>& /*peripheral*/,
        const AdvertisementData& /*advertisement*/, int /*rssi*/) {}
    virtual void centralManagerDidConnectPeripheral(
        CentralManager& /*central*/, const std::shared_ptr<Peripheral>& /*peripheral*/) {}
    virtual void centralManagerDidFailToConnectPeripheral(
        CentralManager& /*central*/, const std::shared_ptr<Peripheral>& /*peripheral*/,
        const std::optional<Error>& /*error*/) {}
    virtual void centralManagerDidDisconnectPeripheral(
        CentralManager& /*central*/, const std::shared_ptr<Peripheral>& /*peripheral*/,
        const std::optional<Error>& /*error*/) {}
};

enum class ScanDuplicates { Filter, Allow };

class CentralManager : public std::enable_shared_from_this<CentralManager> {
public:
    // A central on the process's radio (Backend::current()), reporting on `queue`.
    static std::shared_ptr<CentralManager> create(std::weak_ptr<CentralManagerDelegate> delegate,
                                                  std::shared_ptr<Queue> queue);
    // A central on a given radio.
    static std::shared_ptr<CentralManager> create(std::weak_ptr<CentralManagerDelegate> delegate,
                                                  std::shared_ptr<Queue> queue,
                                                  std::shared_ptr<Backend> backend);
    ~CentralManager();

    CentralManager(const CentralManager&) = delete;
    CentralManager& operator=(const CentralManager&) = delete;

    ManagerState state() const;
    bool isScanning() const;

    void scanForPeripherals(std::vector<UUID> services, ScanDuplicates duplicates);
    void stopScan();
    void connect(const std::shared_ptr<Peripheral>& peripheral);
    void cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral);

    void setDelegate(std::weak_ptr<CentralManagerDelegate> delegate);
    std::shared_ptr<CentralManagerDelegate> delegate() const;
    const std::shared_ptr<Queue>& queue() const;

    // The backend's side of this central.
    const std::shared_ptr<CentralShared>& shared() const { return shared_; }

private:
    explicit CentralManager(std::shared_ptr<CentralShared> shared);
    std::shared_ptr<CentralShared> shared_;
};

}  // namespace kit::ble
