#pragma once
// A remote peripheral as a central sees it: its name, connection state, the services and
// characteristics discovered on it, and the requests a central makes of a connected peripheral.
//
// Contract:
// - A central hands out one Peripheral object per remote device for its whole life: the same
//   object is reported at every advertisement, connection and disconnection of that device.
// - Every request may be made from any thread. Its outcome is reported to the peripheral's
//   delegate on the queue of the central manager that found the peripheral, never inside the
//   request itself, in the order the requests were made.
// - Requests made while the peripheral is not connected are dropped without a report.
// - name(), state(), services() and a characteristic's value() may be read from any thread.
// - The delegate is held weakly; a delegate that is gone receives nothing.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/ble/Types.h"

namespace kit::ble {

class Peripheral;
class Service;
struct PeripheralShared;

class Characteristic {
public:
    Characteristic(UUID uuid, CharacteristicProperty properties, std::weak_ptr<Service> service);

    const UUID& uuid() const { return uuid_; }
    CharacteristicProperty properties() const { return properties_; }
    std::shared_ptr<Service> service() const { return service_.lock(); }

    // The last value read or notified; none before the first.
    std::optional<Bytes> value() const;
    bool isNotifying() const;

    // Set by the backend as values and notification states are reported.
    void setValue(Bytes value);
    void setNotifying(bool notifying);

private:
    const UUID uuid_;
    const CharacteristicProperty properties_;
    const std::weak_ptr<Service> service_;
    mutable std::mutex mutex_;
    std::optional<Bytes> value_;
    bool notifying_ = false;
};

class Service {
public:
    Service(UUID uuid, std::weak_ptr<Peripheral> peripheral);

    const UUID& uuid() const { return uuid_; }
    std::shared_ptr<Peripheral> peripheral() const { return peripheral_.lock(); }

    // The characteristics discovered so far.
    std::vector<std::shared_ptr<Characteristic>> characteristics() const;
    // Set by the backend when characteristics are discovered.
    void setCharacteristics(std::vector<std::shared_ptr<Characteristic>> characteristics);

private:
    const UUID uuid_;
    const std::weak_ptr<Peripheral> peripheral_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Characteristic>> characteristics_;
};

class PeripheralDelegate {
public:
    virtual ~PeripheralDelegate() = default;
    virtual void peripheralDidDiscoverServices(const std::shared_ptr<Peripheral>& /*peripheral*/,
                                               const std::optional<Error>& /*error*/) {}
    virtual void peripheralDidDiscoverCharacteristics(
        const std::shared_ptr<Peripheral>& /*peripheral*/,
        const std::shared_ptr<Service>& /*service*/, const std::optional<Error>& /*error*/) {}
    virtual void peripheralDidUpdateNotificationState(
        const std::shared_ptr<Peripheral>& /*peripheral*/,
        const std::shared_ptr<Characteristic>& /*characteristic*/,
        const std::optional<Error>& /*error*/) {}
    // A notification arrived or a read finished; the value is the characteristic's value().
    virtual void peripheralDidUpdateValue(const std::shared_ptr<Peripheral>& /*peripheral*/,
                                          const std::shared_ptr<Characteristic>& /*characteristic*/,
                                          const std::optional<Error>& /*error*/) {}
};

class Peripheral : public std::enable_shared_from_this<Peripheral> {
public:
    // Made by the backend only.
    explicit Peripheral(std::shared_ptr<PeripheralShared> shared);
    ~Peripheral();

    Peripheral(const Peripheral&) = delete;
    Peripheral& operator=(const Peripheral&) = delete;

    // A stable identifier of the remote device, unique on its radio.
    std::string identifier() const;
    // The device's name: the advertised one, or the name it reveals once connected; none or
    // empty for a device that gives none.
    std::optional<std::string> name() const;
    PeripheralState state() const;

    void setDelegate(std::weak_ptr<PeripheralDelegate> delegate);
    std::shared_ptr<PeripheralDelegate> delegate() const;

    // Empty `uuids` asks for all services.
    void discoverServices(std::vector<UUID> uuids);
    // Empty `uuids` asks for all characteristics of the service.
    void discoverCharacteristics(std::vector<UUID> uuids, const std::shared_ptr<Service>& service);
    void setNotifyValue(bool enabled, const std::shared_ptr<Characteristic>& characteristic);
    void readValue(const std::shared_ptr<Characteristic>& characteristic);
    // A write without response is reported to nobody; a write with response is not supported
    // by this kit and is dropped.
    void writeValue(const Bytes& data, const std::shared_ptr<Characteristic>& characteristic,
                    WriteType type);

    // The services discovered so far (empty until the first discovery, and after a
    // disconnection).
    std::vector<std::shared_ptr<Service>> services() const;

    // The backend's side of this peripheral.
    const std::shared_ptr<PeripheralShared>& shared() const { return shared_; }

private:
    std::shared_ptr<PeripheralShared> shared_;
};

}  // namespace kit::ble
