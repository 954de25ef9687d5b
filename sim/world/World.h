#pragma once
// The other ends of the app, embedded in one process: the stand-in of the maker's server on
// loopback, a simulated purifier for each vehicle of its fixture on a simulated radio made the
// current Bluetooth backend, and the simulated payment provider installed in the payment client,
// the server crediting a card only for a payment the provider confirms. The merchant's and the
// provider's keys and the share key are made when the world starts; none is kept anywhere. The
// program runs the app against it by default, and the tour and its tests do too.
//
//     std::string error;
//     auto world = sim::World::start({}, &error);
//     kit::Settings::shared().replace(world->settings());
//
// The switches a person flips from the window's panel: a purifier in and out of range, the
// phone's Bluetooth off, the server failing, the next payment cancelled. Every switch may be
// flipped from the main thread at any time; the radio and the server pick the change up on their
// own queues.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ble/simulated/SimulatedRadio.h"
#include "kit/core/Value.h"
#include "sim/payment/SimulatedPaymentProvider.h"
#include "sim/purifier/SimulatedPurifier.h"
#include "sim/server/StandInServer.h"

namespace sim {

class World {
public:
    struct Options {
        // The server's fixture; the demo account's by default.
        std::filesystem::path fixture = StandInServer::demoFixturePath();
        // The server's clock, as MakerApi takes it (none: the system clock).
        MakerApi::Clock serverClock;
    };

    // One line of the dialogue with a purifier: who ("app -> purifier", "purifier -> app",
    // "purifier (lost)") and what. Called on the radio's queue, as it happens.
    using Observer = std::function<void(std::string_view who, std::string_view text)>;

    // Starts the server and puts the purifiers on a new radio, made the current backend. None,
    // with `error` telling why, when the fixture cannot be read or the server cannot start.
    static std::unique_ptr<World> start(const Options& options, std::string* error = nullptr);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The app's settings for this world: the server's address, the app store's lookup (the
    // server answers it, for the fixture's store identifier), the share service's key (made
    // when the world starts) and the payment settings (the merchant, its signing key, the
    // provider's verification key, the hand-back's source and host).
    kit::Value settings() const;

    StandInServer& server() { return *server_; }
    kit::ble::SimulatedRadio& radio() { return *radio_; }
    // The purifiers, in the fixture's vehicle order.
    const std::vector<std::shared_ptr<SimulatedPurifier>>& purifiers() const { return purifiers_; }
    // The purifier advertising `serialName`; null when there is none.
    std::shared_ptr<SimulatedPurifier> purifier(std::string_view serialName) const;

    // The switches.
    void setPurifiersInRange(bool inRange);
    bool arePurifiersInRange() const { return inRange_; }
    void setBluetoothOn(bool on);
    bool isBluetoothOn() const;
    // Every request answered with an HTTP 500 while set.
    void setServerFailing(bool failing);
    bool isServerFailing() const { return serverFailing_; }
    // The user cancels the next payment in the provider's app; the one after completes again.
    void setNextPaymentCancelled(bool cancelled);
    bool isNextPaymentCancelled() const;

    SimulatedPaymentProvider& paymentProvider() { return *provider_; }

    // Purifier exchanges as they happen (a dropped reply reads "purifier (lost)"); an empty
    // observer stops the reports.
    void setObserver(Observer observer);

private:
    World() = default;

    std::unique_ptr<StandInServer> server_;
    std::shared_ptr<kit::ble::SimulatedRadio> radio_;
    std::shared_ptr<kit::ble::Backend> previousBackend_;
    std::vector<std::shared_ptr<SimulatedPurifier>> purifiers_;
    std::shared_ptr<SimulatedPaymentProvider> provider_;
    std::string merchantSigningKey_;
    std::string providerVerificationKey_;
    std::string shareKey_;
    // The fixture's app-store identifier; empty when it has none.
    std::string storeAppId_;
    // The provider's payment count when the next payment was set to be cancelled.
    std::optional<std::size_t> cancelFrom_;
    bool inRange_ = true;
    bool serverFailing_ = false;
};

}  // namespace sim
