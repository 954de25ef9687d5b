/*
 * Implements the peripheral objects a central hands out. Characteristic and Service each guard
 * their changing state with their own mutex, and the backend fills that state in through the
 * setters. Peripheral reads its name, state and services from its PeripheralShared under that
 * object's mutex. Each request reaches the backend through PeripheralShared::backend(), which
 * follows the central's weak reference and then the backend's, so a request is dropped once either
 * is gone.
 */
#include "kit/ble/Peripheral.h"

#include "kit/ble/Backend.h"
#include "kit/ble/PeripheralShared.h"
#include "kit/core/Log.h"

namespace kit::ble {

Characteristic::Characteristic(UUID uuid, CharacteristicProperty properties,
                               std::weak_ptr<Service> service)
    : uuid_(std::move(uuid)), properties_(properties), service_(std::move(service)) {}

// Returns a copy taken under the lock, so a caller never sees a value partway through setValue.
std::optional<Bytes> Characteristic::value() const {
    std::lock_guard lock(mutex_);
    return value_;
}

bool Characteristic::isNotifying() const {
    std::lock_guard lock(mutex_);
    return notifying_;
}

void Characteristic::setValue(Bytes value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
}

void Characteristic::setNotifying(bool notifying) {
    std::lock_guard lock(mutex_);
    notifying_ = notifying;
}

Service::Service(UUID uuid, std::weak_ptr<Peripheral> peripheral)
    : uuid_(std::move(uuid)), peripheral_(std::move(peripheral)) {}

// Returns a copy of the list; a later setCharacteristics does not change what a caller already
// holds.
std::vector<std::shared_ptr<Characteristic>> Service::characteristics() const {
    std::lock_guard lock(mutex_);
    return characteristics_;
}

void Service::setCharacteristics(std::vector<std::shared_ptr<Characteristic>> characteristics) {
    std::lock_guard lock(mutex_);
    characteristics_ = std::move(characteristics);
}

Peripheral::Peripheral(std::shared_ptr<PeripheralShared> shared) : shared_(std::move(shared)) {}

Peripheral::~Peripheral() = default;

// identifier is const in PeripheralShared, so it is read without the lock.
std::string Peripheral::identifier() const { return shared_->identifier; }

std::optional<std::string> Peripheral::name() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->name;
}

PeripheralState Peripheral::state() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->state;
}

void Peripheral::setDelegate(std::weak_ptr<PeripheralDelegate> delegate) {
    std::lock_guard lock(shared_->mutex);
    shared_->delegate = std::move(delegate);
}

std::shared_ptr<PeripheralDelegate> Peripheral::delegate() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->delegate.lock();
}

void Peripheral::discoverServices(std::vector<UUID> uuids) {
    // Takes no object argument, so only a missing backend drops this request here.
    if (auto backend = shared_->backend()) backend->discoverServices(shared_, std::move(uuids));
}

void Peripheral::discoverCharacteristics(std::vector<UUID> uuids,
                                         const std::shared_ptr<Service>& service) {
    if (!service) return;
    if (auto backend = shared_->backend()) {
        backend->discoverCharacteristics(shared_, std::move(uuids), service);
    }
}

void Peripheral::setNotifyValue(bool enabled,
                                const std::shared_ptr<Characteristic>& characteristic) {
    if (!characteristic) return;
    if (auto backend = shared_->backend()) {
        backend->setNotifyValue(shared_, enabled, characteristic);
    }
}

void Peripheral::readValue(const std::shared_ptr<Characteristic>& characteristic) {
    if (!characteristic) return;
    if (auto backend = shared_->backend()) backend->readValue(shared_, characteristic);
}

void Peripheral::writeValue(const Bytes& data,
                            const std::shared_ptr<Characteristic>& characteristic, WriteType type) {
    if (!characteristic) return;
    // Checks run in this order: null characteristic, no backend, write type, then properties. The
    // last two log before dropping, while the first two drop silently. For example, a WithResponse
    // write to a characteristic lacking WriteWithoutResponse logs only the write-type message.
    auto backend = shared_->backend();
    if (!backend) return;
    if (type == WriteType::WithResponse) {
        kit::log("kit::ble: a write with response is not supported; dropped");
        return;
    }
    // Only reached for WriteWithoutResponse, so the backend receives only writes without response
    // to characteristics that list that property.
    if (!contains(characteristic->properties(), CharacteristicProperty::WriteWithoutResponse)) {
        kit::logf("kit::ble: characteristic %s takes no write without response; dropped",
                  characteristic->uuid().string().c_str());
        return;
    }
    backend->writeValue(shared_, data, characteristic, type);
}

// A snapshot copy of the service list; markDisconnected empties the stored list, not copies
// already handed out.
std::vector<std::shared_ptr<Service>> Peripheral::services() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->services;
}

}  // namespace kit::ble
