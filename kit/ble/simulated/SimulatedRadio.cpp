/*
 * A simulated Bluetooth radio that serves centrals as a Backend and hosts SimulatedPeripheral
 * devices, with all timing driven by its own serial queue on the run loop's clock. connect() and
 * each GATT request check their preconditions under the radio's lock and schedule a finish step
 * after the matching Timing delay; that step re-checks, with the connection number captured at
 * request time, that the same connection still lasts, computes the result from the device's State
 * and posts the delegate report to the central's queue. Connection numbers come from one counter
 * starting at 1, so a late result of an ended connection never lands on a later one.
 * ScopedSimulatedRadio makes a fresh radio the current Backend for its lifetime.
 */
#include "kit/ble/simulated/SimulatedRadio.h"

#include <algorithm>
#include <functional>

#include "kit/ble/CentralShared.h"
#include "kit/ble/PeripheralShared.h"
#include "kit/ble/simulated/SimulatedPeripheral.h"
#include "kit/ble/simulated/SimulatedPeripheralState.h"
#include "kit/core/Log.h"
#include "kit/core/Queue.h"

namespace kit::ble {

namespace {

// The payload of one notification on the link (the default ATT MTU of 23 less its header).
constexpr std::size_t kNotificationPayload = 20;
// Every discovery reports this one fixed signal strength, whatever the device.
constexpr int kRssi = -60;

// Linear search by equality; the lists here are short advertisement and filter lists.
bool has(const std::vector<UUID>& list, const UUID& uuid) {
    return std::find(list.begin(), list.end(), uuid) != list.end();
}

// Whether an advertisement of `advertised` answers a scan for `wanted` (everything when empty).
bool offers(const std::vector<UUID>& advertised, const std::vector<UUID>& wanted) {
    // An empty filter means an unfiltered scan, so every advertisement matches; otherwise one
    // shared UUID is enough.
    if (wanted.empty()) return true;
    return std::any_of(wanted.begin(), wanted.end(),
                       [&](const UUID& uuid) { return has(advertised, uuid); });
}

// Used both when a connection attempt finds the device absent or out of range and when a device is
// removed from the radio.
Error outOfRange() { return {Error::Code::ConnectionTimeout, "The peripheral is out of range."}; }

}  // namespace

// Every change of the simulation happens under `mutex`, and every event a change causes is posted
// to its central's queue before the lock is released, so each central receives its events in the
// order they happened whichever threads caused them. Hooks of the devices never run under the
// lock: they are posted as separate work of the radio's queue, so that a hook may call back into
// its device (notify, disconnect, after) freely and never runs inside another hook.
//
// Lock order: this mutex, then a device's, then a peripheral's or a central's shared side; the
// last ones are never held while another lock is taken.
struct SimulatedRadio::State {
    using DeviceState = SimulatedPeripheral::State;
    // Whether endConnectionLocked posts a disconnection to the central's delegate; the device's
    // on_disconnect hook is posted either way when it was linked.
    enum class Report { Silently, ToDelegate };

    // Reaches the device's private State through the friendship SimulatedPeripheral grants the
    // radio.
    static DeviceState& of(SimulatedPeripheral& device) { return *device.state_; }

    mutable std::mutex mutex;
    // Held weakly so that work waiting on the queue does not keep the radio alive; create() sets
    // it before any work can be scheduled.
    std::weak_ptr<SimulatedRadio> self;
    Timing timing;
    // A new radio is powered on; setState changes it and tells each attached central.
    ManagerState power = ManagerState::PoweredOn;
    // Devices advertise, and are searched by identifier, in the order add() appended them.
    std::vector<std::shared_ptr<SimulatedPeripheral>> devices;
    CentralList centrals;
    // True while one advertising event is scheduled, so that no more than one is ever pending
    // however many scans start.
    bool advertisingPending = false;
    // Starts at 1 because 0 means no connection on both the device's and the peripheral's side.
    std::uint64_t nextConnection = 1;
    // Reset first when the radio goes away; never null before.
    std::unique_ptr<Queue> queue = std::make_unique<Queue>("kit.ble.radio");

    // Runs `work` on the radio's queue `seconds` from now, unless the radio is gone by then.
    void scheduleLocked(double seconds, std::function<void(State&)> work) {
        // The work takes the State rather than the lock: each finish step locks the mutex itself.
        // If the radio is gone when the delay ends, the work is skipped.
        queue->asyncAfter(seconds, [radio = self, work = std::move(work)] {
            auto strong = radio.lock();
            if (!strong) return;
            work(*strong->state_);
        });
    }

    void postHookLocked(const std::shared_ptr<SimulatedPeripheral>& device,
                        std::function<void(SimulatedPeripheral&)> hook) {
        // The device is held weakly, so a hook of a device that has been released meanwhile is
        // dropped instead of run.
        queue->async([weak = std::weak_ptr(device), hook = std::move(hook)] {
            if (auto strong = weak.lock()) hook(*strong);
        });
    }

    std::vector<std::shared_ptr<CentralShared>> liveCentralsLocked() { return centrals.live(); }

    bool attachedLocked(const CentralShared& central) const { return centrals.contains(central); }

    // First device with the identifier wins; add() does not check identifiers for uniqueness.
    std::shared_ptr<SimulatedPeripheral> findDeviceLocked(const std::string& identifier) const {
        for (const auto& device : devices) {
            if (device->identifier() == identifier) return device;
        }
        return nullptr;
    }

    // The device `peripheral` is connected to, if any.
    std::shared_ptr<SimulatedPeripheral> deviceLinkedToLocked(
        const std::shared_ptr<PeripheralShared>& peripheral) const {
        // The link must point at this very PeripheralShared, so another central's peripheral
        // object with the same identifier does not count as connected.
        auto device = findDeviceLocked(peripheral->identifier);
        if (!device) return nullptr;
        auto& state = of(*device);
        std::lock_guard lock(state.mutex);
        return state.link.lock() == peripheral ? device : nullptr;
    }

    // The device of `peripheral`'s connection `number`, while that connection lasts.
    std::shared_ptr<SimulatedPeripheral> connectedDeviceLocked(const PeripheralShared& peripheral,
                                                               std::uint64_t number) const {
        // Both sides must carry the same number. Example: a read asked under connection 5 finishes
        // after a drop and a reconnection numbered 7; connectedNumber() is 7, not 5, so nothing is
        // reported.
        if (number == 0 || peripheral.connectedNumber() != number) return nullptr;
        auto device = findDeviceLocked(peripheral.identifier);
        if (!device) return nullptr;
        auto& state = of(*device);
        std::lock_guard lock(state.mutex);
        return state.connection == number ? device : nullptr;
    }

    // Compares objects, not UUIDs, so a Service from an earlier connection (whose list was cleared
    // at reconnection) is no longer owned.
    static bool ownsService(const std::shared_ptr<PeripheralShared>& peripheral,
                            const std::shared_ptr<Service>& service) {
        std::lock_guard lock(peripheral->mutex);
        const auto& services = peripheral->services;
        return std::find(services.begin(), services.end(), service) != services.end();
    }

    static bool ownsCharacteristic(const std::shared_ptr<PeripheralShared>& peripheral,
                                   const std::shared_ptr<Characteristic>& characteristic) {
        // The characteristic must sit in a service the peripheral still holds and still be in that
        // service's list.
        auto service = characteristic->service();
        if (!service || !ownsService(peripheral, service)) return false;
        auto list = service->characteristics();
        return std::find(list.begin(), list.end(), characteristic) != list.end();
    }

    // Ends `peripheral`'s connection or connection attempt. Only an established connection is
    // reported (to the central when asked, and to the device's on_disconnect); an attempt simply
    // ends.
    void endConnectionLocked(const std::shared_ptr<SimulatedPeripheral>& device,
                             const std::shared_ptr<PeripheralShared>& peripheral, Report report,
                             std::optional<Error> error) {
        // The device side is cleared only when it is linked to this peripheral; an attempt still
        // Connecting has no device link yet.
        bool linked = false;
        if (device) {
            auto& state = of(*device);
            std::lock_guard lock(state.mutex);
            if (state.link.lock() == peripheral) {
                linked = true;
                state.link.reset();
                state.connection = 0;
                state.subscriptions.clear();
            }
        }
        // markDisconnected answers the state it replaced; only a Connected one goes on to be
        // reported.
        const auto previous = peripheral->markDisconnected();
        if (previous != PeripheralState::Connected) return;
        if (report == Report::ToDelegate) {
            // The report needs both the central's shared side and the app's Peripheral object
            // alive; otherwise it is dropped.
            auto central = peripheral->central.lock();
            auto object = peripheral->owner.lock();
            if (central && object) {
                central->post([object, error](CentralManager& manager) {
                    if (auto delegate = manager.delegate()) {
                        delegate->centralManagerDidDisconnectPeripheral(manager, object, error);
                    }
                });
            }
        }
        // The hook runs later as separate queue work, never under the radio's lock.
        if (linked) {
            postHookLocked(device, [](SimulatedPeripheral& target) { target.on_disconnect(); });
        }
    }

    // Ends every connection and connection attempt of `central`, without reports to it.
    void endConnectionsOfLocked(const std::shared_ptr<CentralShared>& central) {
        // Attempts still Connecting are ended too: markDisconnected turns them Disconnected, so
        // completeConnection later finds them cancelled.
        for (const auto& peripheral : central->knownPeripherals()) {
            const auto& shared = peripheral->shared();
            if (peripheral->state() == PeripheralState::Disconnected) continue;
            endConnectionLocked(deviceLinkedToLocked(shared), shared, Report::Silently,
                                std::nullopt);
        }
    }

    void scheduleStateReportLocked(const std::shared_ptr<CentralShared>& central,
                                   ManagerState state) {
        // The report waits stateDelay, so a central never hears of its state within the call that
        // caused it.
        scheduleLocked(timing.stateDelay, [weak = std::weak_ptr(central), state](State& radio) {
            radio.reportState(weak, state);
        });
    }

    void reportState(const std::weak_ptr<CentralShared>& weak, ManagerState state) {
        std::lock_guard lock(mutex);
        auto central = weak.lock();
        // A central destroyed or detached while the report waited hears nothing.
        if (!central || !attachedLocked(*central)) return;
        // The state changes as the report is delivered, so that each report shows its own state
        // however quickly the next one follows.
        central->post([state](CentralManager& manager) {
            {
                std::lock_guard centralLock(manager.shared()->mutex);
                manager.shared()->state = state;
            }
            if (auto delegate = manager.delegate()) delegate->centralManagerDidUpdateState(manager);
        });
    }

    void armAdvertisingLocked() {
        // An event already pending serves every scan; a second one would double the advertising
        // rate.
        if (advertisingPending) return;
        advertisingPending = true;
        scheduleLocked(timing.advertisingInterval, [](State& radio) { radio.advertise(); });
    }

    // One advertising event of every device that advertises, seen by every scanning central.
    void advertise() {
        std::lock_guard lock(mutex);
        // Cleared first so that the re-arm at the end of this event can schedule the next one.
        advertisingPending = false;
        // Off or unauthorized, the chain stops here; scan() refuses while off and arms anew once
        // on.
        if (power != ManagerState::PoweredOn) return;
        bool scanning = false;
        for (const auto& central : liveCentralsLocked()) {
            std::vector<UUID> wanted;
            ScanDuplicates duplicates;
            {
                std::lock_guard centralLock(central->mutex);
                // The central's filter and duplicate policy are copied out so its lock is not held
                // across the device loop.
                if (!central->scanning) continue;
                wanted = central->scanServices;
                duplicates = central->duplicates;
            }
            // Set for any scanning central, even when no device matches, so the events go on while
            // a scan lasts.
            scanning = true;
            for (const auto& device : devices) {
                AdvertisementData advertisement;
                {
                    auto& state = of(*device);
                    std::lock_guard deviceLock(state.mutex);
                    // A connected device does not advertise.
                    if (!state.inRange || state.connection != 0) continue;
                    advertisement.localName = state.advertisedName;
                    advertisement.serviceUUIDs = state.advertisedServices;
                }
                // The filter is applied against the advertised services only, not the device's
                // GATT table.
                if (!offers(advertisement.serviceUUIDs, wanted)) continue;
                {
                    std::lock_guard centralLock(central->mutex);
                    // The first sighting of a device in a scan always reports; with Filter, later
                    // ones are dropped. Example: device "A" is reported in the first event and
                    // skipped in every later one until scan() clears the set.
                    bool first = central->reported.insert(device->identifier()).second;
                    if (!first && duplicates == ScanDuplicates::Filter) continue;
                }
                auto peripheral =
                    central->peripheralFor(device->identifier(), advertisement.localName);
                // An advertisement without a name leaves the name learned earlier in place.
                if (advertisement.localName) {
                    std::lock_guard peripheralLock(peripheral->shared()->mutex);
                    peripheral->shared()->name = advertisement.localName;
                }
                central->post([peripheral, advertisement](CentralManager& manager) {
                    if (auto delegate = manager.delegate()) {
                        delegate->centralManagerDidDiscoverPeripheral(manager, peripheral,
                                                                      advertisement, kRssi);
                    }
                });
            }
        }
        // Re-armed only while some central scans, so the chain ends on its own after the last
        // stopScan.
        if (scanning) armAdvertisingLocked();
    }

    // Runs connectDelay after connect(); the captured number ties it to that one attempt.
    void completeConnection(const std::weak_ptr<CentralShared>& weakCentral,
                            const std::weak_ptr<PeripheralShared>& weakPeripheral,
                            std::uint64_t number) {
        std::lock_guard lock(mutex);
        auto central = weakCentral.lock();
        auto shared = weakPeripheral.lock();
        if (!central || !shared) return;
        {
            std::lock_guard peripheralLock(shared->mutex);
            // Cancelled, or ended by a power change, in the meantime.
            if (shared->state != PeripheralState::Connecting || shared->connection != number) {
                return;
            }
        }
        auto peripheral = shared->owner.lock();
        if (!peripheral) return;
        auto device = findDeviceLocked(shared->identifier);
        std::optional<Error> error;
        std::optional<std::string> revealedName;
        // A device removed while the attempt waited fails it as out of range.
        if (!device) {
            error = outOfRange();
        } else {
            auto& state = of(*device);
            std::lock_guard deviceLock(state.mutex);
            // Checks in order: out of range, then the injected Connect failure, then a device busy
            // with another connection.
            if (!state.inRange) {
                error = outOfRange();
            } else if (state.failures.contains(SimulatedPeripheral::Step::Connect)) {
                error = Error{Error::Code::ConnectionFailed, "The connection failed."};
            } else if (state.connection != 0) {
                error = Error{Error::Code::ConnectionFailed,
                              "The peripheral is connected to another central."};
            } else {
                // The device side is linked while its lock is held, so a concurrent attempt from
                // another central sees it as connected.
                state.link = shared;
                state.connection = number;
                state.subscriptions.clear();
                // Taken from the device now and applied to the peripheral below with the state
                // change.
                revealedName = state.connectedName;
            }
        }
        // A failed attempt leaves the peripheral Disconnected with no connection number, reports
        // the failure and posts no hook.
        if (error) {
            {
                std::lock_guard peripheralLock(shared->mutex);
                shared->state = PeripheralState::Disconnected;
                shared->connection = 0;
            }
            central->post([peripheral, error](CentralManager& manager) {
                if (auto delegate = manager.delegate()) {
                    delegate->centralManagerDidFailToConnectPeripheral(manager, peripheral, error);
                }
            });
            return;
        }
        {
            std::lock_guard peripheralLock(shared->mutex);
            shared->state = PeripheralState::Connected;
            if (revealedName) shared->name = revealedName;
            // Each connection starts with no services, so objects of an earlier connection are
            // never reused.
            shared->services.clear();
        }
        // The device learns of the connection before the central does; whatever its hook
        // causes (a notification, a disconnection) is reported after the connection.
        postHookLocked(device, [](SimulatedPeripheral& target) { target.on_connect(); });
        // Posted after the hook so the central hears of the connection at once, ahead of anything
        // the hook causes later.
        central->post([peripheral](CentralManager& manager) {
            if (auto delegate = manager.delegate()) {
                delegate->centralManagerDidConnectPeripheral(manager, peripheral);
            }
        });
    }

    // The delivery of a peripheral's GATT result to its delegate, on its central's queue.
    using PeripheralReport =
        std::function<void(const std::shared_ptr<Peripheral>&, PeripheralDelegate*)>;

    // Looks up the connection a finished GATT request belongs to; answers none when it has
    // ended since the request.
    struct Target {
        std::shared_ptr<SimulatedPeripheral> device;
        std::shared_ptr<PeripheralShared> shared;
        std::shared_ptr<Peripheral> peripheral;
        std::shared_ptr<CentralShared> central;
    };
    // Answers none unless the peripheral, its connection numbered `number`, the app's Peripheral
    // object and the central all still exist.
    std::optional<Target> targetLocked(const std::weak_ptr<PeripheralShared>& weak,
                                       std::uint64_t number) const {
        Target target;
        target.shared = weak.lock();
        if (!target.shared) return std::nullopt;
        target.device = connectedDeviceLocked(*target.shared, number);
        target.peripheral = target.shared->owner.lock();
        target.central = target.shared->central.lock();
        if (!target.device || !target.peripheral || !target.central) return std::nullopt;
        return target;
    }

    // The delegate is fetched when the report is delivered on the central's queue, and may be null
    // then.
    static void reportLocked(const Target& target, PeripheralReport report) {
        target.central->post(
            [peripheral = target.peripheral, report = std::move(report)](CentralManager&) {
                auto delegate = peripheral->delegate();
                report(peripheral, delegate.get());
            });
    }

    // Takes the device's lock on its own; called with the radio's lock held, which keeps the lock
    // order.
    bool fails(SimulatedPeripheral& device, SimulatedPeripheral::Step step) const {
        auto& state = of(device);
        std::lock_guard lock(state.mutex);
        return state.failures.contains(step);
    }

    void finishServiceDiscovery(const std::weak_ptr<PeripheralShared>& weak, std::uint64_t number,
                                const std::vector<UUID>& uuids) {
        std::lock_guard lock(mutex);
        auto target = targetLocked(weak, number);
        // A request whose connection ended meanwhile finishes with no report at all.
        if (!target) return;
        std::optional<Error> error;
        std::vector<UUID> found;
        {
            auto& state = of(*target->device);
            std::lock_guard deviceLock(state.mutex);
            if (state.failures.contains(SimulatedPeripheral::Step::ServiceDiscovery)) {
                error = Error{Error::Code::Unknown, "Service discovery failed."};
            } else {
                for (const auto& spec : state.services) {
                    // With no UUIDs asked, every service is found, in addService order; asked
                    // UUIDs the device lacks are simply not found.
                    if (uuids.empty() || has(uuids, spec.uuid)) found.push_back(spec.uuid);
                }
            }
        }
        if (!error) {
            // Services found before keep their objects; a discovery only adds.
            std::lock_guard peripheralLock(target->shared->mutex);
            auto& services = target->shared->services;
            for (const auto& uuid : found) {
                bool known =
                    std::any_of(services.begin(), services.end(),
                                [&](const auto& service) { return service->uuid() == uuid; });
                // New services hold the Peripheral object; already known ones are left as they
                // are.
                if (!known) services.push_back(std::make_shared<Service>(uuid, target->peripheral));
            }
        }
        // Reported on success and on the injected failure alike; on failure the service list is
        // unchanged.
        reportLocked(*target, [error](const auto& peripheral, PeripheralDelegate* delegate) {
            if (delegate) delegate->peripheralDidDiscoverServices(peripheral, error);
        });
    }

    void finishCharacteristicDiscovery(const std::weak_ptr<PeripheralShared>& weak,
                                       std::uint64_t number, const std::vector<UUID>& uuids,
                                       const std::weak_ptr<Service>& weakService) {
        std::lock_guard lock(mutex);
        auto target = targetLocked(weak, number);
        auto service = weakService.lock();
        // A service released or not owned by this connection ends the request silently.
        if (!target || !service || !ownsService(target->shared, service)) return;
        std::optional<Error> error;
        std::vector<SimulatedPeripheral::CharacteristicSpec> found;
        {
            auto& state = of(*target->device);
            std::lock_guard deviceLock(state.mutex);
            if (state.failures.contains(SimulatedPeripheral::Step::CharacteristicDiscovery)) {
                error = Error{Error::Code::Unknown, "Characteristic discovery failed."};
            } else {
                for (const auto& spec : state.services) {
                    if (spec.uuid != service->uuid()) continue;
                    for (const auto& characteristic : spec.characteristics) {
                        if (uuids.empty() || has(uuids, characteristic.uuid)) {
                            found.push_back(characteristic);
                        }
                    }
                    // Only the first service spec with the service's UUID is searched.
                    break;
                }
            }
        }
        if (!error) {
            // The list is copied, extended and set back, so existing characteristic objects keep
            // their identity.
            auto characteristics = service->characteristics();
            for (const auto& spec : found) {
                bool known = std::any_of(characteristics.begin(), characteristics.end(),
                                         [&](const auto& characteristic) {
                                             return characteristic->uuid() == spec.uuid;
                                         });
                if (!known) {
                    characteristics.push_back(
                        std::make_shared<Characteristic>(spec.uuid, spec.properties, service));
                }
            }
            service->setCharacteristics(std::move(characteristics));
        }
        // Each report names the service it answers, error or not.
        reportLocked(
            *target, [service, error](const auto& peripheral, PeripheralDelegate* delegate) {
                if (delegate) {
                    delegate->peripheralDidDiscoverCharacteristics(peripheral, service, error);
                }
            });
    }

    void finishNotifyValue(const std::weak_ptr<PeripheralShared>& weak, std::uint64_t number,
                           bool enabled, const std::weak_ptr<Characteristic>& weakCharacteristic) {
        std::lock_guard lock(mutex);
        auto target = targetLocked(weak, number);
        auto characteristic = weakCharacteristic.lock();
        if (!target || !characteristic || !ownsCharacteristic(target->shared, characteristic)) {
            return;
        }
        const UUID uuid = characteristic->uuid();
        std::optional<Error> error;
        bool changed = false;
        // Checks in order: injected failure, then the Notify property, then the subscription
        // change itself.
        if (fails(*target->device, SimulatedPeripheral::Step::NotificationState)) {
            error = Error{Error::Code::Unknown, "Changing the notification state failed."};
        } else if (!contains(characteristic->properties(), CharacteristicProperty::Notify)) {
            error = Error{Error::Code::NotPermitted, "The characteristic does not notify."};
        } else {
            auto& state = of(*target->device);
            std::lock_guard deviceLock(state.mutex);
            // True only when the set really changed. Example: subscribing twice succeeds both
            // times, but on_subscribe is posted only for the first.
            changed = enabled ? state.subscriptions.insert(uuid).second
                              : state.subscriptions.erase(uuid) > 0;
        }
        // On success the characteristic's flag follows the request even when the subscription was
        // already so.
        if (!error) characteristic->setNotifying(enabled);
        reportLocked(*target, [characteristic, error](const auto& peripheral,
                                                      PeripheralDelegate* delegate) {
            if (delegate) {
                delegate->peripheralDidUpdateNotificationState(peripheral, characteristic, error);
            }
        });
        // Hooks only follow a real change, so a device sees each subscribe and unsubscribe once.
        if (!changed) return;
        if (enabled) {
            postHookLocked(target->device,
                           [uuid](SimulatedPeripheral& device) { device.on_subscribe(uuid); });
        } else {
            postHookLocked(target->device,
                           [uuid](SimulatedPeripheral& device) { device.on_unsubscribe(uuid); });
        }
    }

    void finishRead(const std::weak_ptr<PeripheralShared>& weak, std::uint64_t number,
                    const std::weak_ptr<Characteristic>& weakCharacteristic) {
        std::lock_guard lock(mutex);
        auto target = targetLocked(weak, number);
        auto characteristic = weakCharacteristic.lock();
        if (!target || !characteristic || !ownsCharacteristic(target->shared, characteristic)) {
            return;
        }
        std::optional<Error> error;
        Bytes value;
        // Checks in order: injected failure, then the Read property, then the stored value.
        if (fails(*target->device, SimulatedPeripheral::Step::Read)) {
            error = Error{Error::Code::Unknown, "Reading the value failed."};
        } else if (!contains(characteristic->properties(), CharacteristicProperty::Read)) {
            error = Error{Error::Code::NotPermitted, "The characteristic cannot be read."};
        } else {
            auto& state = of(*target->device);
            std::lock_guard deviceLock(state.mutex);
            auto found = state.values.find(characteristic->uuid());
            // A characteristic with no value set reads successfully as empty bytes.
            if (found != state.values.end()) value = found->second;
        }
        reportLocked(*target, [characteristic, error, value](const auto& peripheral,
                                                             PeripheralDelegate* delegate) {
            // The value is set as the report is delivered, so that each report shows its own.
            if (!error) characteristic->setValue(value);
            if (delegate) delegate->peripheralDidUpdateValue(peripheral, characteristic, error);
        });
    }

    // A write is reported to no delegate; only the device's on_write hook sees it.
    void finishWrite(const std::weak_ptr<PeripheralShared>& weak, std::uint64_t number,
                     const UUID& uuid, const Bytes& data) {
        std::shared_ptr<SimulatedPeripheral> device;
        {
            std::lock_guard lock(mutex);
            auto target = targetLocked(weak, number);
            if (!target) return;
            // The device is copied out so it stays alive after the lock is released for the hook.
            device = target->device;
        }
        // This is work of the radio's queue already, so the hook runs here, outside the lock.
        device->on_write(uuid, data);
    }

    bool notifyFrom(const std::shared_ptr<SimulatedPeripheral>& device, const UUID& uuid,
                    const Bytes& value) {
        // Checked before the lock: a 21-byte value answers false and nothing is scheduled; 20
        // bytes pass.
        if (value.size() > kNotificationPayload) return false;
        std::lock_guard lock(mutex);
        std::shared_ptr<PeripheralShared> shared;
        std::uint64_t number = 0;
        {
            auto& state = of(*device);
            std::lock_guard deviceLock(state.mutex);
            // Needs a subscription on the device's side, which only finishNotifyValue adds.
            if (state.connection == 0 || !state.subscriptions.contains(uuid)) return false;
            shared = state.link.lock();
            number = state.connection;
        }
        if (!shared) return false;
        // Delivered after transferDelay under the captured number, so a notification sent just
        // before a drop is never delivered on a later connection.
        scheduleLocked(timing.transferDelay,
                       [weak = std::weak_ptr(shared), number, uuid, value](State& radio) {
                           radio.deliverNotification(weak, number, uuid, value);
                       });
        return true;
    }

    void deliverNotification(const std::weak_ptr<PeripheralShared>& weak, std::uint64_t number,
                             const UUID& uuid, const Bytes& value) {
        std::lock_guard lock(mutex);
        auto target = targetLocked(weak, number);
        if (!target) return;
        {
            auto& state = of(*target->device);
            std::lock_guard deviceLock(state.mutex);
            // Unsubscribed while the notification travelled: it is dropped.
            if (!state.subscriptions.contains(uuid)) return;
        }
        std::shared_ptr<Characteristic> characteristic;
        // The value goes to the first characteristic with the UUID that the central marked as
        // notifying, across services in order; none found drops it.
        for (const auto& service : target->peripheral->services()) {
            for (const auto& candidate : service->characteristics()) {
                if (candidate->uuid() == uuid && candidate->isNotifying()) {
                    characteristic = candidate;
                    break;
                }
            }
            if (characteristic) break;
        }
        if (!characteristic) return;
        reportLocked(
            *target, [characteristic, value](const auto& peripheral, PeripheralDelegate* delegate) {
                // The value is set as the report is delivered, so each report shows its own value.
                characteristic->setValue(value);
                if (delegate) {
                    delegate->peripheralDidUpdateValue(peripheral, characteristic, std::nullopt);
                }
            });
    }

    void dropFrom(const std::shared_ptr<SimulatedPeripheral>& device, Error error) {
        std::lock_guard lock(mutex);
        dropLocked(device, std::move(error));
    }

    // A device with no linked peripheral has nothing to drop; otherwise the drop is reported with
    // `error`.
    void dropLocked(const std::shared_ptr<SimulatedPeripheral>& device, Error error) {
        std::shared_ptr<PeripheralShared> shared;
        {
            auto& state = of(*device);
            std::lock_guard deviceLock(state.mutex);
            shared = state.link.lock();
        }
        if (shared) endConnectionLocked(device, shared, Report::ToDelegate, std::move(error));
    }

    // The flag changes even while the radio is off; coming back in range changes nothing else
    // until the next advertising event sees it.
    void setInRange(const std::shared_ptr<SimulatedPeripheral>& device, bool inRange) {
        std::lock_guard lock(mutex);
        {
            auto& state = of(*device);
            std::lock_guard deviceLock(state.mutex);
            state.inRange = inRange;
        }
        // The link's supervision timeout is what a central sees of a device gone out of range.
        if (!inRange) {
            dropLocked(device, Error{Error::Code::ConnectionTimeout, "The connection timed out."});
        }
    }

    // Called with the radio held alive, so the queue is there; no lock, so that a task refused
    // by a loop that is shutting down is destroyed outside it.
    void schedule(double seconds, Task task) { queue->asyncAfter(seconds, std::move(task)); }
};

// Built with new because the constructor is private; `self` is set before anything can schedule
// work.
std::shared_ptr<SimulatedRadio> SimulatedRadio::create(Timing timing) {
    std::shared_ptr<SimulatedRadio> radio(new SimulatedRadio());
    radio->state_->self = radio;
    radio->state_->timing = timing;
    return radio;
}

SimulatedRadio::SimulatedRadio() : state_(std::make_unique<State>()) {}

// The queue is taken out under the lock and destroyed after it, so work still running can take the
// lock and finish.
SimulatedRadio::~SimulatedRadio() {
    std::unique_ptr<Queue> queue;
    {
        std::lock_guard lock(state_->mutex);
        // The centrals stay, without a radio: their connections and scans end, unreported.
        for (const auto& central : state_->liveCentralsLocked()) {
            {
                std::lock_guard centralLock(central->mutex);
                central->scanning = false;
            }
            state_->endConnectionsOfLocked(central);
        }
        for (const auto& device : state_->devices) {
            auto& deviceState = State::of(*device);
            std::lock_guard deviceLock(deviceState.mutex);
            // The devices lose their radio, so their radio() answers null and their actions stop
            // reaching it.
            deviceState.radio.reset();
        }
        queue = std::move(state_->queue);
    }
    // The queue's pending work (hooks posted above included) is dropped outside the lock, and
    // work under way on its thread finishes first.
    queue.reset();
}

// Only work scheduled after this call uses the new delays; pending work keeps its time.
void SimulatedRadio::setTiming(Timing timing) {
    std::lock_guard lock(state_->mutex);
    state_->timing = timing;
}

SimulatedRadio::Timing SimulatedRadio::timing() const {
    std::lock_guard lock(state_->mutex);
    return state_->timing;
}

void SimulatedRadio::setState(ManagerState state) {
    std::lock_guard lock(state_->mutex);
    // Setting the current state again changes nothing and reports nothing.
    if (state == state_->power) return;
    state_->power = state;
    auto centrals = state_->liveCentralsLocked();
    for (const auto& central : centrals) {
        // Leaving PoweredOn stops every scan and ends every connection and attempt without
        // disconnection reports; the state report follows after stateDelay.
        if (state != ManagerState::PoweredOn) {
            {
                std::lock_guard centralLock(central->mutex);
                central->scanning = false;
            }
            state_->endConnectionsOfLocked(central);
        }
        state_->scheduleStateReportLocked(central, state);
    }
}

ManagerState SimulatedRadio::state() const {
    std::lock_guard lock(state_->mutex);
    return state_->power;
}

void SimulatedRadio::add(std::shared_ptr<SimulatedPeripheral> peripheral) {
    // A null device is ignored.
    if (!peripheral) return;
    std::lock_guard lock(state_->mutex);
    {
        auto& deviceState = State::of(*peripheral);
        std::lock_guard deviceLock(deviceState.mutex);
        // A device still on a live radio is refused; one whose radio is gone or that was removed
        // may be added again.
        if (!deviceState.radio.expired()) {
            kit::logf("kit::ble: device %s is already on a radio",
                      peripheral->identifier().c_str());
            return;
        }
        deviceState.radio = state_->self;
    }
    // Appended last, so it advertises after the devices already there.
    state_->devices.push_back(std::move(peripheral));
}

void SimulatedRadio::remove(const std::shared_ptr<SimulatedPeripheral>& peripheral) {
    if (!peripheral) return;
    std::lock_guard lock(state_->mutex);
    auto& devices = state_->devices;
    // A device not on this radio is ignored.
    auto found = std::find(devices.begin(), devices.end(), peripheral);
    if (found == devices.end()) return;
    devices.erase(found);
    // Erased first, then its connection is dropped with the out-of-range error reported to the
    // delegate.
    state_->dropLocked(peripheral, outOfRange());
    auto& deviceState = State::of(*peripheral);
    std::lock_guard deviceLock(deviceState.mutex);
    deviceState.radio.reset();
}

std::vector<std::shared_ptr<SimulatedPeripheral>> SimulatedRadio::peripherals() const {
    std::lock_guard lock(state_->mutex);
    return state_->devices;
}

void SimulatedRadio::attach(const std::shared_ptr<CentralShared>& central) {
    std::lock_guard lock(state_->mutex);
    // Every attach, even a repeated one, schedules a report of the current power state.
    state_->centrals.add(central);
    state_->scheduleStateReportLocked(central, state_->power);
}

void SimulatedRadio::detach(const std::shared_ptr<CentralShared>& central) {
    std::lock_guard lock(state_->mutex);
    // The central stops scanning and its connections end unreported, though it stays usable with
    // another backend.
    state_->centrals.remove(central);
    {
        std::lock_guard centralLock(central->mutex);
        central->scanning = false;
    }
    state_->endConnectionsOfLocked(central);
}

void SimulatedRadio::scan(const std::shared_ptr<CentralShared>& central, std::vector<UUID> services,
                          ScanDuplicates duplicates) {
    std::lock_guard lock(state_->mutex);
    // Refused with a log while not powered on; a central not attached is refused silently.
    if (state_->power != ManagerState::PoweredOn) {
        kit::log("kit::ble: scan refused, the radio is not powered on");
        return;
    }
    if (!state_->attachedLocked(*central)) return;
    {
        std::lock_guard centralLock(central->mutex);
        central->scanning = true;
        central->scanServices = std::move(services);
        central->duplicates = duplicates;
        // A new scan forgets earlier sightings, so every matching device is reported again.
        central->reported.clear();
    }
    state_->armAdvertisingLocked();
}

// No attach check: clearing the flag is harmless for any central, and the advertising chain stops
// by itself.
void SimulatedRadio::stopScan(const std::shared_ptr<CentralShared>& central) {
    std::lock_guard lock(state_->mutex);
    std::lock_guard centralLock(central->mutex);
    central->scanning = false;
}

void SimulatedRadio::connect(const std::shared_ptr<CentralShared>& central,
                             const std::shared_ptr<PeripheralShared>& peripheral) {
    std::lock_guard lock(state_->mutex);
    if (state_->power != ManagerState::PoweredOn) {
        kit::log("kit::ble: connection refused, the radio is not powered on");
        return;
    }
    // The peripheral must have been made by this central; another's is ignored.
    if (!state_->attachedLocked(*central) || peripheral->central.lock() != central) return;
    std::uint64_t number = 0;
    {
        std::lock_guard peripheralLock(peripheral->mutex);
        // A second connect while connecting or connected is ignored.
        if (peripheral->state == PeripheralState::Connected ||
            peripheral->state == PeripheralState::Connecting) {
            return;
        }
        peripheral->state = PeripheralState::Connecting;
        // Each attempt takes the next number: the first connect gets 1, the next 2, and so on,
        // never reused.
        number = peripheral->connection = state_->nextConnection++;
    }
    state_->scheduleLocked(
        state_->timing.connectDelay,
        [weakCentral = std::weak_ptr(central), weakPeripheral = std::weak_ptr(peripheral),
         number](State& radio) { radio.completeConnection(weakCentral, weakPeripheral, number); });
}

void SimulatedRadio::cancelConnection(const std::shared_ptr<CentralShared>& central,
                                      const std::shared_ptr<PeripheralShared>& peripheral) {
    std::lock_guard lock(state_->mutex);
    // A peripheral of another central is ignored.
    if (peripheral->central.lock() != central) return;
    PeripheralState current;
    {
        std::lock_guard peripheralLock(peripheral->mutex);
        current = peripheral->state;
        // completeConnection later finds the state no longer Connecting and drops the attempt.
        if (current == PeripheralState::Connecting) {
            // An attempt ends with no report.
            peripheral->state = PeripheralState::Disconnected;
            peripheral->connection = 0;
            return;
        }
    }
    if (current != PeripheralState::Connected) return;
    // An established connection is reported as a disconnection with no error.
    state_->endConnectionLocked(state_->deviceLinkedToLocked(peripheral), peripheral,
                                State::Report::ToDelegate, std::nullopt);
}

void SimulatedRadio::discoverServices(const std::shared_ptr<PeripheralShared>& peripheral,
                                      std::vector<UUID> uuids) {
    std::lock_guard lock(state_->mutex);
    auto number = peripheral->connectedNumber();
    // Not connected: the request is dropped with no report.
    if (number == 0) return;
    state_->scheduleLocked(state_->timing.transferDelay, [weak = std::weak_ptr(peripheral), number,
                                                          uuids = std::move(uuids)](State& radio) {
        radio.finishServiceDiscovery(weak, number, uuids);
    });
}

void SimulatedRadio::discoverCharacteristics(const std::shared_ptr<PeripheralShared>& peripheral,
                                             std::vector<UUID> uuids,
                                             const std::shared_ptr<Service>& service) {
    std::lock_guard lock(state_->mutex);
    auto number = peripheral->connectedNumber();
    // Ownership is checked now and again when the request finishes, since the connection can
    // change in between.
    if (number == 0 || !State::ownsService(peripheral, service)) return;
    state_->scheduleLocked(state_->timing.transferDelay,
                           [weak = std::weak_ptr(peripheral), number, uuids = std::move(uuids),
                            weakService = std::weak_ptr(service)](State& radio) {
                               radio.finishCharacteristicDiscovery(weak, number, uuids,
                                                                   weakService);
                           });
}

void SimulatedRadio::setNotifyValue(const std::shared_ptr<PeripheralShared>& peripheral,
                                    bool enabled,
                                    const std::shared_ptr<Characteristic>& characteristic) {
    std::lock_guard lock(state_->mutex);
    auto number = peripheral->connectedNumber();
    // A characteristic of another peripheral or of an earlier connection is ignored.
    if (number == 0 || !State::ownsCharacteristic(peripheral, characteristic)) return;
    state_->scheduleLocked(state_->timing.transferDelay,
                           [weak = std::weak_ptr(peripheral), number, enabled,
                            weakCharacteristic = std::weak_ptr(characteristic)](State& radio) {
                               radio.finishNotifyValue(weak, number, enabled, weakCharacteristic);
                           });
}

void SimulatedRadio::readValue(const std::shared_ptr<PeripheralShared>& peripheral,
                               const std::shared_ptr<Characteristic>& characteristic) {
    std::lock_guard lock(state_->mutex);
    auto number = peripheral->connectedNumber();
    if (number == 0 || !State::ownsCharacteristic(peripheral, characteristic)) return;
    state_->scheduleLocked(state_->timing.transferDelay,
                           [weak = std::weak_ptr(peripheral), number,
                            weakCharacteristic = std::weak_ptr(characteristic)](State& radio) {
                               radio.finishRead(weak, number, weakCharacteristic);
                           });
}

void SimulatedRadio::writeValue(const std::shared_ptr<PeripheralShared>& peripheral, Bytes data,
                                const std::shared_ptr<Characteristic>& characteristic,
                                WriteType /*type*/) {
    std::lock_guard lock(state_->mutex);
    auto number = peripheral->connectedNumber();
    if (number == 0 || !State::ownsCharacteristic(peripheral, characteristic)) return;
    state_->scheduleLocked(
        state_->timing.transferDelay,
        [weak = std::weak_ptr(peripheral), number, uuid = characteristic->uuid(),
         data = std::move(data)](State& radio) { radio.finishWrite(weak, number, uuid, data); });
}

bool SimulatedRadio::notifyFrom(const std::shared_ptr<SimulatedPeripheral>& device,
                                const UUID& characteristic, const Bytes& value) {
    return state_->notifyFrom(device, characteristic, value);
}

void SimulatedRadio::dropFrom(const std::shared_ptr<SimulatedPeripheral>& device, Error error) {
    state_->dropFrom(device, std::move(error));
}

void SimulatedRadio::setInRangeOf(const std::shared_ptr<SimulatedPeripheral>& device,
                                  bool inRange) {
    state_->setInRange(device, inRange);
}

void SimulatedRadio::schedule(double seconds, Task task) {
    state_->schedule(seconds, std::move(task));
}

// Installs the new radio as the current Backend and keeps the backend it replaced.
ScopedSimulatedRadio::ScopedSimulatedRadio(SimulatedRadio::Timing timing)
    : radio_(SimulatedRadio::create(timing)), previous_(Backend::exchangeCurrent(radio_)) {}

ScopedSimulatedRadio::~ScopedSimulatedRadio() {
    // The previous backend is restored before this radio is released.
    Backend::setCurrent(std::move(previous_));
    radio_.reset();
}

}  // namespace kit::ble
