/*
 * Builds a central on a backend and forwards each call to it. create pairs the CentralManager with
 * a CentralShared, the part the backend keeps and updates, and attaches it. State and scanning are
 * read back from that shared part under its mutex. Each request first locks the weak backend
 * reference, so requests made after the backend is gone are dropped silently.
 */
#include "kit/ble/CentralManager.h"

#include "kit/ble/Backend.h"
#include "kit/ble/CentralShared.h"
#include "kit/core/Queue.h"

namespace kit::ble {

std::shared_ptr<CentralManager> CentralManager::create(
    std::weak_ptr<CentralManagerDelegate> delegate, std::shared_ptr<Queue> queue) {
    // current() fills an empty slot with a fresh simulated radio before returning it.
    return create(std::move(delegate), std::move(queue), Backend::current());
}

std::shared_ptr<CentralManager> CentralManager::create(
    std::weak_ptr<CentralManagerDelegate> delegate, std::shared_ptr<Queue> queue,
    std::shared_ptr<Backend> backend) {
    // Events need a queue to run on; without one the central gets a serial queue of its own.
    if (!queue) queue = std::make_shared<Queue>("kit.ble.central");
    auto shared = std::make_shared<CentralShared>(std::move(queue), backend, std::move(delegate));
    // The constructor is private, out of make_shared's reach, so the object is built with new.
    std::shared_ptr<CentralManager> central(new CentralManager(shared));
    // owner must be set before attach: events the backend posts from attach reach the central only
    // through this weak reference, and would be dropped without it.
    shared->owner = central;
    // With a null backend the central has none, and every later request is dropped.
    if (backend) backend->attach(shared);
    return central;
}

CentralManager::CentralManager(std::shared_ptr<CentralShared> shared)
    : shared_(std::move(shared)) {}

CentralManager::~CentralManager() {
    // Runs while the central is being destroyed, so owner no longer locks, and any event the
    // backend still posts for it is dropped.
    if (auto backend = shared_->backend.lock()) backend->detach(shared_);
}

ManagerState CentralManager::state() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->state;
}

bool CentralManager::isScanning() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->scanning;
}

void CentralManager::scanForPeripherals(std::vector<UUID> services, ScanDuplicates duplicates) {
    if (auto backend = shared_->backend.lock()) {
        backend->scan(shared_, std::move(services), duplicates);
    }
}

void CentralManager::stopScan() {
    if (auto backend = shared_->backend.lock()) backend->stopScan(shared_);
}

void CentralManager::connect(const std::shared_ptr<Peripheral>& peripheral) {
    if (!peripheral) return;
    if (auto backend = shared_->backend.lock()) backend->connect(shared_, peripheral->shared());
}

void CentralManager::cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral) {
    if (!peripheral) return;
    if (auto backend = shared_->backend.lock()) {
        backend->cancelConnection(shared_, peripheral->shared());
    }
}

void CentralManager::setDelegate(std::weak_ptr<CentralManagerDelegate> delegate) {
    std::lock_guard lock(shared_->mutex);
    shared_->delegate = std::move(delegate);
}

std::shared_ptr<CentralManagerDelegate> CentralManager::delegate() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->delegate.lock();
}

const std::shared_ptr<Queue>& CentralManager::queue() const { return shared_->queue; }

}  // namespace kit::ble
