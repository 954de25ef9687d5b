/*
 * Opens a D-Bus connection through sdbus-c++ and runs its event loop on a dedicated thread for the
 * life of the Bus. The open functions build the connection, and start() moves it into a State
 * owned by the Bus before launching the loop thread. A connection that cannot be opened gives one
 * log line and nullptr. The destructor asks the loop to leave and joins the thread before State is
 * freed.
 */
#include "kit/dbus/Bus.h"

#include <sdbus-c++/sdbus-c++.h>
#include <systemd/sd-bus.h>

#include <cstring>

#include <atomic>
#include <thread>

#include "kit/core/Log.h"

namespace kit::dbus {

struct Bus::State {
    std::unique_ptr<sdbus::IConnection> connection;
    std::thread loop;
    // Atomic because the loop thread writes it while isBusThread() may read it from any thread.
    // Until the store, the default id matches no running thread.
    std::atomic<std::thread::id> busThread{};
};

namespace {

std::shared_ptr<Bus> start(std::unique_ptr<sdbus::IConnection> connection) {
    auto state = std::make_unique<Bus::State>();
    state->connection = std::move(connection);
    // The thread captures a raw pointer because the State moves into the Bus. The destructor joins
    // the thread before the State goes, so the pointer outlives every use.
    auto* raw = state.get();
    auto bus = std::make_shared<Bus>(std::move(state));
    raw->loop = std::thread([raw] {
        // Stored before entering the loop, so handlers running on this thread already see
        // isBusThread() as true.
        raw->busThread.store(std::this_thread::get_id());
        try {
            raw->connection->enterEventLoop();
        } catch (const std::exception& error) {
            kit::logf("dbus: the bus loop stopped: %s", error.what());
        }
    });
    return bus;
}

template <typename Open>
std::shared_ptr<Bus> openWith(const char* what, Open&& openConnection) {
    try {
        return start(openConnection());
    } catch (const sdbus::Error& error) {
        kit::logf("dbus: cannot open the %s: %s", what, error.getMessage().c_str());
    } catch (const std::exception& error) {
        kit::logf("dbus: cannot open the %s: %s", what, error.what());
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<Bus> Bus::open(Kind kind) {
    if (kind == Kind::system) {
        return openWith("system bus", [] { return sdbus::createSystemBusConnection(); });
    }
    return openWith("session bus", [] { return sdbus::createSessionBusConnection(); });
}

std::shared_ptr<Bus> Bus::openAddress(const std::string& address) {
    // sdbus-c++ keeps the half-made connection when the address cannot be reached, so the
    // address is tried here first with a connection that is freed either way.
    sd_bus* probe = nullptr;
    int result = sd_bus_new(&probe);
    if (result >= 0) result = sd_bus_set_address(probe, address.c_str());
    if (result >= 0) result = sd_bus_set_bus_client(probe, 1);
    if (result >= 0) result = sd_bus_start(probe);
    sd_bus_flush_close_unref(probe);
    if (result < 0) {
        kit::logf("dbus: cannot open the bus: %s", std::strerror(-result));
        return nullptr;
    }
    return openWith("bus", [&] { return sdbus::createSessionBusConnectionWithAddress(address); });
}

Bus::Bus(std::unique_ptr<State> state) : state_(std::move(state)) {}

Bus::~Bus() {
    try {
        // Without this the loop never returns and the join below would block forever.
        state_->connection->leaveEventLoop();
    } catch (const std::exception& error) {
        kit::logf("dbus: leaving the bus loop failed: %s", error.what());
    }
    if (state_->loop.joinable()) {
        state_->loop.join();
    }
}

sdbus::IConnection& Bus::connection() { return *state_->connection; }

std::string Bus::uniqueName() const {
    try {
        return state_->connection->getUniqueName();
    } catch (const std::exception&) {
        // An empty name stands for any failure to read it.
        return {};
    }
}

bool Bus::isBusThread() const { return state_->busThread.load() == std::this_thread::get_id(); }

}  // namespace kit::dbus
