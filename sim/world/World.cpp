#include "sim/world/World.h"

#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <set>

#include "app/AppSettings.h"
#include "kit/services/PaymentClient.h"
#include "sim/payment/KeyPair.h"

namespace sim {

namespace {

// The merchant the app pays as, and how the provider's app hands results back.
constexpr const char* kPartner = "2088101122136241";
constexpr const char* kSeller = "pay@nubrisa.example";
constexpr const char* kCallbackHost = "safepay";
constexpr const char* kProviderApp = "com.alipay.iphoneclient";
constexpr const char* kProviderAppPrefix = "com.alipay";

// A share key as the share service hands them out: 12 lowercase hexadecimal characters, made
// anew for each world. Empty when no random bytes could be had.
std::string makeShareKey() {
    // Six random bytes give the twelve characters, two hex digits per byte: a byte of 10 prints as
    // "0a" through %02x.
    std::array<unsigned char, 6> bytes{};
    // RAND_bytes answers 1 on success; any other answer leaves the key empty, which start reports
    // as an error.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return {};
    std::string key;
    for (unsigned char byte : bytes) {
        // Room for two hex digits and the terminator snprintf writes.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        key += pair;
    }
    return key;
}

}  // namespace

std::unique_ptr<World> World::start(const Options& options, std::string* error) {
    auto fixture = StandInServer::loadFixture(options.fixture, error);
    // loadFixture has already written `error`.
    if (!fixture) return nullptr;
    std::unique_ptr<World> world(new World());
    world->server_ = std::make_unique<StandInServer>(*fixture, options.serverClock);
    std::string startError;
    // Port 0 lets the server take any free port; settings() reads the bound port back through
    // baseURL() and port().
    if (!world->server_->start(0, &startError)) {
        if (error) *error = "the stand-in server did not start: " + startError;
        return nullptr;
    }

    auto merchant = makeKeyPair();
    auto provider = makeKeyPair();
    // Returning null here destroys the half-built world, and its destructor stops the server that
    // is already running.
    if (!merchant || !provider) {
        if (error) *error = "the payment keys could not be made";
        return nullptr;
    }
    world->merchantSigningKey_ = merchant->privateKey;
    world->shareKey_ = makeShareKey();
    if (world->shareKey_.empty()) {
        if (error) *error = "the share key could not be made";
        return nullptr;
    }
    // The app store's entry of the app, which the server answers lookups for.
    if (const kit::Value* store = kit::lookup(*fixture, "store")) {
        const kit::Value* id = kit::lookup(*store, "id");
        // A numeric id is taken too, as text through kit::describe; any other type leaves
        // storeAppId_ empty, and settings() then leaves the store-id key out.
        if (id && (id->is_string() || id->is_number())) world->storeAppId_ = kit::describe(*id);
    }
    world->providerVerificationKey_ = provider->publicKey;
    // The provider gets its own private key and the merchant's public key; settings() hands the
    // app the other halves.
    world->provider_ = std::make_shared<SimulatedPaymentProvider>(SimulatedPaymentProvider::Config{
        provider->privateKey, kPartner, merchant->publicKey, kCallbackHost, kProviderApp});
    kit::PaymentClient::shared().setProvider(world->provider_);
    // The server credits a card only for a payment the provider took.
    std::weak_ptr<SimulatedPaymentProvider> weakProvider = world->provider_;
    world->server_->setPaymentConfirmation(
        [weakProvider](const std::string& orderId, const std::string& amount) {
            auto provider = weakProvider.lock();
            return provider && provider->hasCompletedPayment(orderId, amount);
        });

    world->radio_ = kit::ble::SimulatedRadio::create();
    // Kept so the destructor can put the earlier backend back.
    world->previousBackend_ = kit::ble::Backend::current();
    kit::ble::Backend::setCurrent(world->radio_);
    // One purifier per serial name, in the fixture's order.
    std::set<std::string> serials;
    const kit::Value* vehicles = kit::lookup(*fixture, "vehicles");
    if (vehicles && vehicles->is_array()) {
        for (const auto& vehicle : *vehicles) {
            const kit::Value* serial = kit::lookup(vehicle, "deviceSn");
            // Vehicles without a non-empty string deviceSn get no purifier.
            if (!serial || !serial->is_string() || serial->get<std::string>().empty()) continue;
            // A repeated serial fails the insert, so two vehicles with the same deviceSn share a
            // single purifier.
            if (!serials.insert(serial->get<std::string>()).second) continue;
            auto purifier = SimulatedPurifier::create(serial->get<std::string>());
            world->radio_->add(purifier);
            world->purifiers_.push_back(std::move(purifier));
        }
    }
    return world;
}

World::~World() {
    // The observers are dropped before the server and the globals are touched.
    for (auto& purifier : purifiers_) purifier->setTranscriptObserver({});
    if (server_) {
        server_->stop();
        // Drops the confirmation callback and, with it, the weak pointer to the provider.
        server_->setPaymentConfirmation({});
    }
    // Only this world's own provider is uninstalled, so a provider set since then stays in place.
    if (provider_ && kit::PaymentClient::shared().provider() == provider_) {
        kit::PaymentClient::shared().setProvider(nullptr);
    }
    if (kit::ble::Backend::current() == radio_) kit::ble::Backend::setCurrent(previousBackend_);
}

kit::Value World::settings() const {
    kit::Value settings{
        {"serverBaseURL", server_->baseURL()},
        // The store lookup is asked over HTTP at the server's host and port.
        {appsettings::kStoreLookupHost, "127.0.0.1:" + std::to_string(server_->port())},
        {appsettings::kShareAppKey, shareKey_},
        {appsettings::kPaySourcePrefix, kProviderAppPrefix},
        {appsettings::kPayCallbackHost, kCallbackHost},
        {appsettings::kPayPartner, kPartner},
        {appsettings::kPaySeller, kSeller},
        {appsettings::kPayNotifyURL, server_->baseURL() + "/notify"},
        {appsettings::kPaySigningKey, merchantSigningKey_},
        {appsettings::kPayVerificationKey, providerVerificationKey_}};
    if (!storeAppId_.empty()) settings[appsettings::kStoreAppId] = storeAppId_;
    return settings;
}

std::shared_ptr<SimulatedPurifier> World::purifier(std::string_view serialName) const {
    for (const auto& purifier : purifiers_) {
        // Linear scan; the first purifier whose advertised name matches wins.
        if (purifier->advertisedName() == serialName) return purifier;
    }
    return nullptr;
}

void World::setPurifiersInRange(bool inRange) {
    inRange_ = inRange;
    for (auto& purifier : purifiers_) purifier->setInRange(inRange);
}

void World::setBluetoothOn(bool on) {
    radio_->setState(on ? kit::ble::ManagerState::PoweredOn : kit::ble::ManagerState::PoweredOff);
}

bool World::isBluetoothOn() const { return radio_->state() == kit::ble::ManagerState::PoweredOn; }

void World::setServerFailing(bool failing) {
    serverFailing_ = failing;
    // nullopt clears the every-path fault; a fault set for a single path still comes first.
    server_->setFaultForEveryPath(failing ? std::optional<Fault>(Fault::httpError(500))
                                          : std::nullopt);
}

void World::setNextPaymentCancelled(bool cancelled) {
    using Scenario = SimulatedPaymentProvider::Scenario;
    provider_->setNextPayment(cancelled ? Scenario::Cancel : Scenario::Success);
    // Records the payment count at this moment: with 3 payments so far, cancelFrom_ is 3, and a
    // fourth payment raises the count to 4, so isNextPaymentCancelled turns false.
    cancelFrom_ = cancelled ? std::optional<std::size_t>(provider_->payments().size()) : std::nullopt;
}

bool World::isNextPaymentCancelled() const {
    // The provider uses a scenario once: the cancellation holds until a payment has come.
    return cancelFrom_ && provider_->payments().size() == *cancelFrom_;
}

void World::setObserver(Observer observer) {
    for (auto& purifier : purifiers_) {
        // An empty observer clears every purifier's transcript observer.
        if (!observer) {
            purifier->setTranscriptObserver({});
            continue;
        }
        // Each purifier gets its own lambda, which holds a copy of `observer`.
        purifier->setTranscriptObserver([observer](const SimulatedPurifier::Exchange& exchange) {
            using Direction = SimulatedPurifier::Exchange::Direction;
            if (exchange.direction == Direction::Command) {
                observer("app -> purifier", exchange.text);
            } else {
                // A reply the purifier dropped is labelled as lost rather than delivered.
                observer(exchange.dropped ? "purifier (lost)" : "purifier -> app", exchange.text);
            }
        });
    }
}

}  // namespace sim
