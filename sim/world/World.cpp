#include "sim/world/World.h"

#include <set>

namespace sim {

std::unique_ptr<World> World::start(const Options& options, std::string* error) {
    auto fixture = StandInServer::loadFixture(options.fixture, error);
    if (!fixture) return nullptr;
    std::unique_ptr<World> world(new World());
    world->server_ = std::make_unique<StandInServer>(*fixture, options.serverClock);
    std::string startError;
    if (!world->server_->start(0, &startError)) {
        if (error) *error = "the stand-in server did not start: " + startError;
        return nullptr;
    }

    world->radio_ = kit::ble::SimulatedRadio::create();
    world->previousBackend_ = kit::ble::Backend::current();
    kit::ble::Backend::setCurrent(world->radio_);
    // One purifier per serial name, in the fixture's order.
    std::set<std::string> serials;
    const kit::Value* vehicles = kit::lookup(*fixture, "vehicles");
    if (vehicles && vehicles->is_array()) {
        for (const auto& vehicle : *vehicles) {
            const kit::Value* serial = kit::lookup(vehicle, "deviceSn");
            if (!serial || !serial->is_string() || serial->get<std::string>().empty()) continue;
            if (!serials.insert(serial->get<std::string>()).second) continue;
            auto purifier = SimulatedPurifier::create(serial->get<std::string>());
            world->radio_->add(purifier);
            world->purifiers_.push_back(std::move(purifier));
        }
    }
    return world;
}

World::~World() {
    for (auto& purifier : purifiers_) purifier->setTranscriptObserver({});
    if (server_) server_->stop();
    if (kit::ble::Backend::current() == radio_) kit::ble::Backend::setCurrent(previousBackend_);
}

kit::Value World::settings() const { return kit::Value{{"serverBaseURL", server_->baseURL()}}; }

std::shared_ptr<SimulatedPurifier> World::purifier(std::string_view serialName) const {
    for (const auto& purifier : purifiers_) {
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
    server_->setFaultForEveryPath(failing ? std::optional<Fault>(Fault::httpError(500))
                                          : std::nullopt);
}

void World::setObserver(Observer observer) {
    for (auto& purifier : purifiers_) {
        if (!observer) {
            purifier->setTranscriptObserver({});
            continue;
        }
        purifier->setTranscriptObserver([observer](const SimulatedPurifier::Exchange& exchange) {
            using Direction = SimulatedPurifier::Exchange::Direction;
            if (exchange.direction == Direction::Command) {
                observer("app -> purifier", exchange.text);
            } else {
                observer(exchange.dropped ? "purifier (lost)" : "purifier -> app", exchange.text);
            }
        });
    }
}

}  // namespace sim
