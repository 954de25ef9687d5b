/*
 * The device's own side of the simulation: setters and getters that guard the shared State with
 * its mutex, and actions (range, notify, disconnect, delayed work) that go through the radio the
 * device was added to. Each action first fetches the radio with radio(), which holds the device's
 * lock only for the lookup, and calls the radio after that lock is released, keeping the lock
 * order radio first, device second. Without a radio, setInRange only records the flag, notify
 * answers false, disconnect does nothing and after() logs and drops the task.
 */
#include "kit/ble/simulated/SimulatedPeripheral.h"

#include "kit/ble/simulated/SimulatedPeripheralState.h"
#include "kit/ble/simulated/SimulatedRadio.h"
#include "kit/core/Log.h"

namespace kit::ble {

// State's constructor copies the advertised name before moving it into the connected name, so both
// start equal until setConnectedName changes the second.
SimulatedPeripheral::SimulatedPeripheral(std::string identifier,
                                         std::optional<std::string> advertisedName,
                                         std::vector<UUID> advertisedServices)
    : state_(std::make_unique<State>(std::move(identifier), std::move(advertisedName),
                                     std::move(advertisedServices))) {}

SimulatedPeripheral::~SimulatedPeripheral() = default;

void SimulatedPeripheral::addService(UUID service,
                                     std::vector<CharacteristicSpec> characteristics) {
    std::lock_guard lock(state_->mutex);
    // Services keep the order they were added in; service discovery reports them in that order.
    state_->services.push_back({std::move(service), std::move(characteristics)});
}

void SimulatedPeripheral::setConnectedName(std::optional<std::string> name) {
    std::lock_guard lock(state_->mutex);
    state_->connectedName = std::move(name);
}

// Read without the lock: the identifier is const in State, so it never changes after construction.
const std::string& SimulatedPeripheral::identifier() const { return state_->identifier; }

std::optional<std::string> SimulatedPeripheral::advertisedName() const {
    std::lock_guard lock(state_->mutex);
    return state_->advertisedName;
}

// On a radio, the change goes through it so that leaving range also drops a connection under the
// radio's lock.
void SimulatedPeripheral::setInRange(bool inRange) {
    if (auto radio = this->radio()) {
        radio->setInRangeOf(shared_from_this(), inRange);
        return;
    }
    // Not on a radio: only the flag is recorded; there is no radio to report a drop to.
    std::lock_guard lock(state_->mutex);
    state_->inRange = inRange;
}

bool SimulatedPeripheral::isInRange() const {
    std::lock_guard lock(state_->mutex);
    return state_->inRange;
}

// Steps are kept in a set, so setting the same failure twice needs only one call to clear it.
void SimulatedPeripheral::setFailure(Step step, bool fails) {
    std::lock_guard lock(state_->mutex);
    if (fails) {
        state_->failures.insert(step);
    } else {
        state_->failures.erase(step);
    }
}

// Answers false at once when the device is on no radio; otherwise the radio checks size,
// connection and subscription.
bool SimulatedPeripheral::notify(const UUID& characteristic, const Bytes& value) {
    auto radio = this->radio();
    return radio && radio->notifyFrom(shared_from_this(), characteristic, value);
}

void SimulatedPeripheral::setValue(const UUID& characteristic, Bytes value) {
    std::lock_guard lock(state_->mutex);
    // A later value for the same characteristic replaces the earlier one; reads answer whatever is
    // stored when they finish.
    state_->values.insert_or_assign(characteristic, std::move(value));
}

// The drop is reported to the central with PeripheralDisconnected; without a radio or a connection
// nothing happens.
void SimulatedPeripheral::disconnect() {
    if (auto radio = this->radio()) {
        radio->dropFrom(shared_from_this(), Error{Error::Code::PeripheralDisconnected,
                                                  "The peripheral ended the connection."});
    }
}

bool SimulatedPeripheral::isConnected() const {
    std::lock_guard lock(state_->mutex);
    // The radio's connection number is 0 exactly while no connection lasts, so it doubles as the
    // connected flag.
    return state_->connection != 0;
}

// The task goes to the radio's queue, so it runs one at a time with the hooks.
void SimulatedPeripheral::after(double seconds, Task task) {
    auto radio = this->radio();
    if (!radio) {
        kit::logf("kit::ble: device %s is on no radio; its delayed work is dropped",
                  state_->identifier.c_str());
        return;
    }
    radio->schedule(seconds, std::move(task));
}

// State holds the radio weakly, so this is null before add(), after remove() and once the radio is
// destroyed.
std::shared_ptr<SimulatedRadio> SimulatedPeripheral::radio() const {
    std::lock_guard lock(state_->mutex);
    return state_->radio.lock();
}

}  // namespace kit::ble
