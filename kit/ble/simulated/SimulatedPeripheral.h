#pragma once
// A remote device on the simulated radio. Subclass it and override the on_* hooks to give the
// device its behaviour; the hooks and the work posted with after() run on the radio's own serial
// queue, one at a time, never concurrently with each other (on the run loop's thread under a
// manual clock).
//
// The device advertises while it is in range, powered and not connected, every
// advertisingInterval seconds (SimulatedRadio::Timing). Its GATT table is fixed with
// addService() before it is added to a radio.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/ble/Types.h"
#include "kit/core/Task.h"

namespace kit::ble {

class SimulatedRadio;

class SimulatedPeripheral : public std::enable_shared_from_this<SimulatedPeripheral> {
public:
    struct CharacteristicSpec {
        UUID uuid;
        CharacteristicProperty properties;
    };

    // Steps of a central's set-up that can be made to fail (setFailure).
    enum class Step { ServiceDiscovery, CharacteristicDiscovery, NotificationState, Read, Connect };

    // `advertisedName` none: the device advertises no name. `connectedName`: the name the device
    // reveals once connected (defaults to the advertised one).
    SimulatedPeripheral(std::string identifier, std::optional<std::string> advertisedName,
                        std::vector<UUID> advertisedServices);
    virtual ~SimulatedPeripheral();

    SimulatedPeripheral(const SimulatedPeripheral&) = delete;
    SimulatedPeripheral& operator=(const SimulatedPeripheral&) = delete;

    void addService(UUID service, std::vector<CharacteristicSpec> characteristics);
    void setConnectedName(std::optional<std::string> name);

    const std::string& identifier() const;
    std::optional<std::string> advertisedName() const;

    // Coming into and going out of range. Going out of range drops a connection (the central
    // sees a disconnection with an error).
    void setInRange(bool inRange);
    bool isInRange() const;
    // Makes the step fail (with an error report) until set back.
    void setFailure(Step step, bool fails);

    // Sends a notification of `characteristic` to the connected central, if it subscribed.
    // Answers false (and sends nothing) when the value is longer than the link's 20-byte
    // payload, when nobody is connected or subscribed.
    bool notify(const UUID& characteristic, const Bytes& value);
    // The value a central's read answers.
    void setValue(const UUID& characteristic, Bytes value);
    // Drops the connection from the device's side.
    void disconnect();
    bool isConnected() const;

    // Runs `task` on the radio's queue `seconds` from now (the run loop's clock).
    void after(double seconds, Task task);

    // The radio the device was added to; none before.
    std::shared_ptr<SimulatedRadio> radio() const;

protected:
    virtual void on_connect() {}
    virtual void on_disconnect() {}
    virtual void on_subscribe(const UUID& /*characteristic*/) {}
    virtual void on_unsubscribe(const UUID& /*characteristic*/) {}
    // A central wrote `value` to `characteristic`.
    virtual void on_write(const UUID& /*characteristic*/, const Bytes& /*value*/) {}

private:
    friend class SimulatedRadio;
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kit::ble
