#pragma once
// The radio behind central managers. One backend serves every central made on it; the process
// has a current backend that CentralManager::create uses when none is given. The only backend
// here is the simulated radio (simulated/SimulatedRadio.h).
//
// The calls a central makes of its backend are declared below; a backend reports events to a
// central through the central's shared side (CentralShared), which posts them on the central's
// queue.
//
// Contract of the calls below: each may come from any thread and returns at once; what it causes
// is reported later on the central's queue (CentralShared::post), never inside the call. A
// central holds its backend weakly: calls on a backend that is gone are dropped.
#include <memory>
#include <vector>

#include "kit/ble/CentralManager.h"
#include "kit/ble/Peripheral.h"
#include "kit/ble/Types.h"

namespace kit::ble {

struct CentralShared;
struct PeripheralShared;

class Backend {
public:
    virtual ~Backend() = default;

    // The backend that new centrals use by default; a fresh simulated radio (powered on, no
    // peripherals) is made on first use.
    static std::shared_ptr<Backend> current();
    static void setCurrent(std::shared_ptr<Backend> backend);
    // Makes `backend` current and answers the one it replaces, none when no backend had been
    // made yet (so that nothing is made just to be put back later).
    static std::shared_ptr<Backend> exchangeCurrent(std::shared_ptr<Backend> backend);

    // The calls of the central side.

    // A new central: the backend reports its state to it.
    virtual void attach(const std::shared_ptr<CentralShared>& central) = 0;
    // A central going away: its scan and its connections end without a report.
    virtual void detach(const std::shared_ptr<CentralShared>& central) = 0;
    virtual void scan(const std::shared_ptr<CentralShared>& central, std::vector<UUID> services,
                      ScanDuplicates duplicates) = 0;
    virtual void stopScan(const std::shared_ptr<CentralShared>& central) = 0;
    virtual void connect(const std::shared_ptr<CentralShared>& central,
                         const std::shared_ptr<PeripheralShared>& peripheral) = 0;
    virtual void cancelConnection(const std::shared_ptr<CentralShared>& central,
                                  const std::shared_ptr<PeripheralShared>& peripheral) = 0;

    // The requests of a peripheral's central.
    virtual void discoverServices(const std::shared_ptr<PeripheralShared>& peripheral,
                                  std::vector<UUID> uuids) = 0;
    virtual void discoverCharacteristics(const std::shared_ptr<PeripheralShared>& peripheral,
                                         std::vector<UUID> uuids,
                                         const std::shared_ptr<Service>& service) = 0;
    virtual void setNotifyValue(const std::shared_ptr<PeripheralShared>& peripheral, bool enabled,
                                const std::shared_ptr<Characteristic>& characteristic) = 0;
    virtual void readValue(const std::shared_ptr<PeripheralShared>& peripheral,
                           const std::shared_ptr<Characteristic>& characteristic) = 0;
    // Only writes the kit carries reach the backend: without response, to a characteristic
    // that takes them (the peripheral drops the others).
    virtual void writeValue(const std::shared_ptr<PeripheralShared>& peripheral, Bytes data,
                            const std::shared_ptr<Characteristic>& characteristic,
                            WriteType type) = 0;
};

}  // namespace kit::ble
