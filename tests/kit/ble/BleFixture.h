#pragma once
// Shared pieces of the Bluetooth LE tests: a delegate that records what it is told, a simulated
// device that records its hooks, and a fixture with a manual clock, a fresh radio and a central.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/ble/CentralManager.h"
#include "kit/ble/Peripheral.h"
#include "kit/ble/simulated/SimulatedPeripheral.h"
#include "kit/ble/simulated/SimulatedRadio.h"
#include "kit/core/Queue.h"
#include "kit/core/TaskEnvironment.h"

namespace kit::ble::test {

inline const UUID kService{"FFE0"};
inline const UUID kCharacteristic{"FFE1"};

std::string text(const Bytes& bytes);
Bytes bytes(const std::string& text);
std::string describe(ManagerState state);
std::string describe(const std::optional<Error>& error);

// Records every delegate message as one line ("connect dev1", "value FFE1 abc", ...), and whether
// each ran as work of the central's queue. Safe to read from another thread.
class Recorder : public CentralManagerDelegate, public PeripheralDelegate {
public:
    explicit Recorder(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}

    std::vector<std::string> events() const;
    // The events so far, forgetting them.
    std::vector<std::string> take();
    // Every Peripheral object reported by a discovery, in order.
    std::vector<std::shared_ptr<Peripheral>> discovered() const;
    // True when some message ran outside the central's queue.
    bool ranOffQueue() const { return offQueue_; }

    // Run, on the central's queue, when a connection is reported.
    std::function<void(CentralManager&, const std::shared_ptr<Peripheral>&)> onConnect;

    void centralManagerDidUpdateState(CentralManager& central) override;
    void centralManagerDidDiscoverPeripheral(CentralManager& central,
                                             const std::shared_ptr<Peripheral>& peripheral,
                                             const AdvertisementData& advertisement,
                                             int rssi) override;
    void centralManagerDidConnectPeripheral(CentralManager& central,
                                            const std::shared_ptr<Peripheral>& peripheral) override;
    void centralManagerDidFailToConnectPeripheral(CentralManager& central,
                                                  const std::shared_ptr<Peripheral>& peripheral,
                                                  const std::optional<Error>& error) override;
    void centralManagerDidDisconnectPeripheral(CentralManager& central,
                                               const std::shared_ptr<Peripheral>& peripheral,
                                               const std::optional<Error>& error) override;
    void peripheralDidDiscoverServices(const std::shared_ptr<Peripheral>& peripheral,
                                       const std::optional<Error>& error) override;
    void peripheralDidDiscoverCharacteristics(const std::shared_ptr<Peripheral>& peripheral,
                                              const std::shared_ptr<Service>& service,
                                              const std::optional<Error>& error) override;
    void peripheralDidUpdateNotificationState(const std::shared_ptr<Peripheral>& peripheral,
                                              const std::shared_ptr<Characteristic>& characteristic,
                                              const std::optional<Error>& error) override;
    void peripheralDidUpdateValue(const std::shared_ptr<Peripheral>& peripheral,
                                  const std::shared_ptr<Characteristic>& characteristic,
                                  const std::optional<Error>& error) override;

private:
    void record(std::string line);

    const std::shared_ptr<Queue> queue_;
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<std::shared_ptr<Peripheral>> discovered_;
    std::atomic<bool> offQueue_{false};
};

// A device with one service FFE0 holding FFE1 (notify, read, write without response) unless
// told otherwise; records its hooks ("connect", "write FFE1 abc", ...), and can echo each write
// back as a notification.
class TestDevice : public SimulatedPeripheral {
public:
    using SimulatedPeripheral::SimulatedPeripheral;

    std::vector<std::string> hooks() const;
    std::vector<std::string> takeHooks();
    std::atomic<bool> echo{false};
    // True when a hook ran while another was running.
    bool overlapped() const { return overlapped_; }

protected:
    void on_connect() override;
    void on_disconnect() override;
    void on_subscribe(const UUID& characteristic) override;
    void on_unsubscribe(const UUID& characteristic) override;
    void on_write(const UUID& characteristic, const Bytes& value) override;

private:
    void record(std::string line);

    mutable std::mutex mutex_;
    std::vector<std::string> hooks_;
    std::atomic<int> running_{0};
    std::atomic<bool> overlapped_{false};
};

std::shared_ptr<TestDevice> makeDevice(
    const std::string& identifier, std::optional<std::string> name,
    std::vector<UUID> advertised = {kService},
    CharacteristicProperty properties = CharacteristicProperty::Notify |
                                        CharacteristicProperty::Read |
                                        CharacteristicProperty::WriteWithoutResponse);

class BleTest : public testing::Test {
protected:
    void SetUp() override;

    // A device on the radio.
    std::shared_ptr<TestDevice> add(const std::string& identifier,
                                    std::optional<std::string> name = "Purifier",
                                    std::vector<UUID> advertised = {kService});
    // Scans (all devices, no duplicates) until `device` is reported; its Peripheral object.
    std::shared_ptr<Peripheral> find(const SimulatedPeripheral& device);
    std::shared_ptr<Peripheral> connect(const SimulatedPeripheral& device);
    // Connects and sets FFE1 up for notifications; the recorded events are cleared.
    std::shared_ptr<Characteristic> subscribe(const std::shared_ptr<Peripheral>& peripheral);

    // The timing of every test: the radio's defaults, spelled out for the tests' arithmetic.
    static constexpr double kAdvertising = 0.1;
    static constexpr double kConnect = 0.05;
    static constexpr double kTransfer = 0.01;
    static constexpr double kState = 0.01;

    TaskEnvironment env;
    ScopedSimulatedRadio scoped{SimulatedRadioTiming{kAdvertising, kConnect, kTransfer, kState}};
    SimulatedRadio& radio = scoped.radio();
    std::shared_ptr<Queue> queue = std::make_shared<Queue>("test.ble.central");
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>(queue);
    std::shared_ptr<CentralManager> central = CentralManager::create(recorder, queue);
};

}  // namespace kit::ble::test
