/*
 * Support for the BLE tests. It has byte/text conversion, names for states and errors, and a
 * Recorder that turns each central and peripheral delegate callback into a line of text. A
 * TestDevice logs, as hook lines, what the central did to it. BleTest steps take a simulated
 * device through scan, connect and subscribe on the manual clock, each running env for a fixed
 * time and then draining the recorder with take() so the next expectations see only their own
 * lines. Both classes guard their lists with a mutex; Recorder flags any callback made off its
 * queue, and TestDevice flags any hook entered while another is running.
 */
#include "tests/kit/ble/BleFixture.h"

#include <algorithm>

namespace kit::ble::test {

// Copies one char per byte with no encoding step, so the tests can write and compare plain ASCII
// payloads.
std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string describe(ManagerState state) {
    switch (state) {
        case ManagerState::Unknown:
            return "Unknown";
        case ManagerState::Resetting:
            return "Resetting";
        case ManagerState::Unsupported:
            return "Unsupported";
        case ManagerState::Unauthorized:
            return "Unauthorized";
        case ManagerState::PoweredOff:
            return "PoweredOff";
        case ManagerState::PoweredOn:
            return "PoweredOn";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

std::string describe(const std::optional<Error>& error) {
    // No error adds nothing; otherwise the text starts with a space so it can be appended straight
    // to an event line.
    if (!error) return "";
    switch (error->code) {
        case Error::Code::Unknown:
            return " error Unknown";
        case Error::Code::ConnectionFailed:
            return " error ConnectionFailed";
        case Error::Code::ConnectionTimeout:
            return " error ConnectionTimeout";
        case Error::Code::PeripheralDisconnected:
            return " error PeripheralDisconnected";
        case Error::Code::NotConnected:
            return " error NotConnected";
        case Error::Code::AttributeNotFound:
            return " error AttributeNotFound";
        case Error::Code::NotPermitted:
            return " error NotPermitted";
        case Error::Code::PoweredOff:
            return " error PoweredOff";
    }
    return " error ?";
}

std::vector<std::string> Recorder::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> Recorder::take() {
    std::lock_guard lock(mutex_);
    // Returns the lines and empties the list under a single lock, so no line is lost or seen twice
    // between the two steps.
    return std::exchange(events_, {});
}

std::vector<std::shared_ptr<Peripheral>> Recorder::discovered() const {
    std::lock_guard lock(mutex_);
    return discovered_;
}

void Recorder::record(std::string line) {
    // A callback off the recorder's queue sets a flag that is never cleared here, so tests can
    // check it once at the end.
    if (!queue_->isCurrent()) offQueue_ = true;
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(line));
}

void Recorder::centralManagerDidUpdateState(CentralManager& central) {
    record("state " + describe(central.state()));
}

void Recorder::centralManagerDidDiscoverPeripheral(CentralManager&,
                                                   const std::shared_ptr<Peripheral>& peripheral,
                                                   const AdvertisementData& advertisement, int) {
    // Example line: "discover A name=(none) services=", followed by the UUID strings joined with
    // no separator.
    std::string line = "discover " + peripheral->identifier() +
                       " name=" + advertisement.localName.value_or("(none)") + " services=";
    for (const auto& uuid : advertisement.serviceUUIDs) line += uuid.string();
    {
        std::lock_guard lock(mutex_);
        // The peripheral is kept apart from the text lines, so take() does not clear it and find
        // can search it later.
        discovered_.push_back(peripheral);
    }
    record(line);
}

void Recorder::centralManagerDidConnectPeripheral(CentralManager& central,
                                                  const std::shared_ptr<Peripheral>& peripheral) {
    record("connect " + peripheral->identifier());
    // The line is recorded before onConnect runs, so it comes before any events the hook itself
    // causes.
    if (onConnect) onConnect(central, peripheral);
}

void Recorder::centralManagerDidFailToConnectPeripheral(
    CentralManager&, const std::shared_ptr<Peripheral>& peripheral,
    const std::optional<Error>& error) {
    record("fail " + peripheral->identifier() + describe(error));
}

void Recorder::centralManagerDidDisconnectPeripheral(CentralManager&,
                                                     const std::shared_ptr<Peripheral>& peripheral,
                                                     const std::optional<Error>& error) {
    record("disconnect " + peripheral->identifier() + describe(error));
}

void Recorder::peripheralDidDiscoverServices(const std::shared_ptr<Peripheral>& peripheral,
                                             const std::optional<Error>& error) {
    std::string line = "services " + peripheral->identifier();
    for (const auto& service : peripheral->services()) line += " " + service->uuid().string();
    record(line + describe(error));
}

void Recorder::peripheralDidDiscoverCharacteristics(const std::shared_ptr<Peripheral>&,
                                                    const std::shared_ptr<Service>& service,
                                                    const std::optional<Error>& error) {
    std::string line = "characteristics " + service->uuid().string();
    for (const auto& characteristic : service->characteristics()) {
        line += " " + characteristic->uuid().string();
    }
    record(line + describe(error));
}

void Recorder::peripheralDidUpdateNotificationState(
    const std::shared_ptr<Peripheral>&, const std::shared_ptr<Characteristic>& characteristic,
    const std::optional<Error>& error) {
    record("notifying " + characteristic->uuid().string() +
           (characteristic->isNotifying() ? " on" : " off") + describe(error));
}

void Recorder::peripheralDidUpdateValue(const std::shared_ptr<Peripheral>&,
                                        const std::shared_ptr<Characteristic>& characteristic,
                                        const std::optional<Error>& error) {
    auto value = characteristic->value();
    // A characteristic with no value yet is written as "(none)"; otherwise its bytes are shown as
    // text.
    record("value " + characteristic->uuid().string() + " " + (value ? text(*value) : "(none)") +
           describe(error));
}

std::vector<std::string> TestDevice::hooks() const {
    std::lock_guard lock(mutex_);
    return hooks_;
}

std::vector<std::string> TestDevice::takeHooks() {
    std::lock_guard lock(mutex_);
    return std::exchange(hooks_, {});
}

void TestDevice::record(std::string line) {
    std::lock_guard lock(mutex_);
    hooks_.push_back(std::move(line));
}

void TestDevice::on_connect() {
    // running_ counts hooks that are running. A non-zero count on entry means a hook was entered
    // while another was still running, and overlapped_ records that for good.
    if (running_++ != 0) overlapped_ = true;
    record("connect");
    --running_;
}

void TestDevice::on_disconnect() {
    if (running_++ != 0) overlapped_ = true;
    record("disconnect");
    --running_;
}

void TestDevice::on_subscribe(const UUID& characteristic) {
    if (running_++ != 0) overlapped_ = true;
    record("subscribe " + characteristic.string());
    --running_;
}

void TestDevice::on_unsubscribe(const UUID& characteristic) {
    if (running_++ != 0) overlapped_ = true;
    record("unsubscribe " + characteristic.string());
    --running_;
}

void TestDevice::on_write(const UUID& characteristic, const Bytes& value) {
    if (running_++ != 0) overlapped_ = true;
    record("write " + characteristic.string() + " " + text(value));
    // With echo on, the written bytes come straight back as a notification while the write hook is
    // still running.
    if (echo) notify(characteristic, value);
    --running_;
}

std::shared_ptr<TestDevice> makeDevice(const std::string& identifier,
                                       std::optional<std::string> name,
                                       std::vector<UUID> advertised,
                                       CharacteristicProperty properties) {
    auto device = std::make_shared<TestDevice>(identifier, std::move(name), std::move(advertised));
    // Each device has one service, kService, holding one characteristic, kCharacteristic, with the
    // given properties.
    device->addService(kService, {{kCharacteristic, properties}});
    return device;
}

void BleTest::SetUp() {
    // The radio's state reaches the central first.
    env.runFor(kState);
    // After kState the only line must be the powered-on state; take() drains it so tests start
    // with an empty record.
    ASSERT_EQ(recorder->take(), std::vector<std::string>{"state PoweredOn"});
}

std::shared_ptr<TestDevice> BleTest::add(const std::string& identifier,
                                         std::optional<std::string> name,
                                         std::vector<UUID> advertised) {
    auto device = makeDevice(identifier, std::move(name), std::move(advertised));
    radio.add(device);
    return device;
}

std::shared_ptr<Peripheral> BleTest::find(const SimulatedPeripheral& device) {
    // Scans for everything with duplicates filtered for kAdvertising, then drops the discover
    // lines.
    central->scanForPeripherals({}, ScanDuplicates::Filter);
    env.runFor(kAdvertising);
    central->stopScan();
    recorder->take();
    // The discovered list keeps peripherals from earlier scans as well, so a match can come from
    // before this scan. No match gives a failure and nullptr.
    for (const auto& peripheral : recorder->discovered()) {
        if (peripheral->identifier() == device.identifier()) return peripheral;
    }
    ADD_FAILURE() << "device " << device.identifier() << " was not found";
    return nullptr;
}

std::shared_ptr<Peripheral> BleTest::connect(const SimulatedPeripheral& device) {
    auto peripheral = find(device);
    if (!peripheral) return nullptr;
    // The recorder becomes the delegate before connecting, so the peripheral's later callbacks are
    // logged.
    peripheral->setDelegate(recorder);
    central->connect(peripheral);
    env.runFor(kConnect);
    EXPECT_EQ(peripheral->state(), PeripheralState::Connected);
    // Drops the connect line, so the caller starts with an empty record.
    recorder->take();
    return peripheral;
}

// Discovers services, then characteristics, then turns on notification, each after kTransfer. It
// returns nullptr if no service or characteristic turned up, and otherwise uses the first of each.
std::shared_ptr<Characteristic> BleTest::subscribe(const std::shared_ptr<Peripheral>& peripheral) {
    peripheral->discoverServices({kService});
    env.runFor(kTransfer);
    if (peripheral->services().empty()) return nullptr;
    auto service = peripheral->services().front();
    peripheral->discoverCharacteristics({kCharacteristic}, service);
    env.runFor(kTransfer);
    if (service->characteristics().empty()) return nullptr;
    auto characteristic = service->characteristics().front();
    peripheral->setNotifyValue(true, characteristic);
    env.runFor(kTransfer);
    recorder->take();
    return characteristic;
}

}  // namespace kit::ble::test
