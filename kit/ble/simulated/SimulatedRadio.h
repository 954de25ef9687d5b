#pragma once
// The simulated Bluetooth radio: a backend on which simulated peripherals advertise, connect,
// drop and answer. Delays are measured on the run loop's clock, so under a manual clock a test
// advances them with runFor(); in real time they pass as real time.
//
// Events run on the radio's own serial queue and reach each central on the central's queue.
#include <memory>
#include <vector>

#include "kit/ble/Backend.h"
#include "kit/ble/Types.h"
#include "kit/core/Task.h"

namespace kit::ble {

class SimulatedPeripheral;

struct SimulatedRadioTiming {
    // Between two advertisements of one device.
    double advertisingInterval = 0.1;
    // From connect() to the connection's report.
    double connectDelay = 0.05;
    // For a discovery, a notification-state change, a read, a write and a notification.
    double transferDelay = 0.01;
    // From a power change to its report.
    double stateDelay = 0.01;
};

class SimulatedRadio : public Backend, public std::enable_shared_from_this<SimulatedRadio> {
public:
    using Timing = SimulatedRadioTiming;

    static std::shared_ptr<SimulatedRadio> create(Timing timing = {});
    ~SimulatedRadio() override;

    void setTiming(Timing timing);
    Timing timing() const;

    // Powered on by default. Power-off ends every connection and scan; Unsupported and
    // Unauthorized likewise.
    void setState(ManagerState state);
    ManagerState state() const;

    void add(std::shared_ptr<SimulatedPeripheral> peripheral);
    void remove(const std::shared_ptr<SimulatedPeripheral>& peripheral);
    std::vector<std::shared_ptr<SimulatedPeripheral>> peripherals() const;

    // Backend
    void attach(const std::shared_ptr<CentralShared>& central) override;
    void detach(const std::shared_ptr<CentralShared>& central) override;
    void scan(const std::shared_ptr<CentralShared>& central, std::vector<UUID> services,
              ScanDuplicates duplicates) override;
    void stopScan(const std::shared_ptr<CentralShared>& central) override;
    void connect(const std::shared_ptr<CentralShared>& central,
                 const std::shared_ptr<PeripheralShared>& peripheral) override;
    void cancelConnection(const std::shared_ptr<CentralShared>& central,
                          const std::shared_ptr<PeripheralShared>& peripheral) override;
    void discoverServices(const std::shared_ptr<PeripheralShared>& peripheral,
                          std::vector<UUID> uuids) override;
    void discoverCharacteristics(const std::shared_ptr<PeripheralShared>& peripheral,
                                 std::vector<UUID> uuids,
                                 const std::shared_ptr<Service>& service) override;
    void setNotifyValue(const std::shared_ptr<PeripheralShared>& peripheral, bool enabled,
                        const std::shared_ptr<Characteristic>& characteristic) override;
    void readValue(const std::shared_ptr<PeripheralShared>& peripheral,
                   const std::shared_ptr<Characteristic>& characteristic) override;
    void writeValue(const std::shared_ptr<PeripheralShared>& peripheral, Bytes data,
                    const std::shared_ptr<Characteristic>& characteristic, WriteType type) override;

private:
    friend class SimulatedPeripheral;

    SimulatedRadio();

    // The calls of a device on this radio.
    bool notifyFrom(const std::shared_ptr<SimulatedPeripheral>& device, const UUID& characteristic,
                    const Bytes& value);
    void dropFrom(const std::shared_ptr<SimulatedPeripheral>& device, Error error);
    void setInRangeOf(const std::shared_ptr<SimulatedPeripheral>& device, bool inRange);
    void schedule(double seconds, Task task);

    struct State;
    std::unique_ptr<State> state_;
};

// For tests: makes a fresh simulated radio the current backend for the scope's life and puts
// the previous one back at the end.
class ScopedSimulatedRadio {
public:
    explicit ScopedSimulatedRadio(SimulatedRadio::Timing timing = {});
    ~ScopedSimulatedRadio();
    ScopedSimulatedRadio(const ScopedSimulatedRadio&) = delete;
    ScopedSimulatedRadio& operator=(const ScopedSimulatedRadio&) = delete;

    SimulatedRadio& radio() const { return *radio_; }
    const std::shared_ptr<SimulatedRadio>& shared() const { return radio_; }

private:
    std::shared_ptr<SimulatedRadio> radio_;
    std::shared_ptr<Backend> previous_;
};

}  // namespace kit::ble
