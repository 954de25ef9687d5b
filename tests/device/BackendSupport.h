#pragma once
// The radio behind the link, for the tests that run the same road over each backend: the
// simulated radio itself, or BlueZ's D-Bus API served by the stand-in BlueZ over that same radio
// on a bus of the test's own, with the kit's BlueZ backend as the central's backend. Either way
// the simulated purifiers on the radio are the other end.
//
// Time: on the simulated radio everything moves with the manual clock. Over BlueZ the answers
// also cross real sockets, so the clock is advanced in small slices, each followed by a short,
// bounded wait for the bus (runUntil), so that the two backends see the same virtual times to
// within a slice.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "kit/ble/Backend.h"
#include "kit/ble/bluez/BlueZBackend.h"
#include "kit/ble/simulated/SimulatedRadio.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/dbus/Bus.h"
#include "sim/bluez/BlueZStandIn.h"
#include "tests/support/PrivateBus.h"

namespace backendtest {

enum class Kind { Simulated, BlueZ };

inline std::string nameOf(Kind kind) { return kind == Kind::Simulated ? "SimulatedRadio" : "BlueZ"; }

inline void PrintTo(Kind kind, std::ostream* out) { *out << nameOf(kind); }

class BackendUnderTest {
public:
    // Virtual seconds per slice, and the longest real wait for the bus after each.
    static constexpr double kSlice = 0.02;
    static constexpr double kBusWait = 0.005;

    explicit BackendUnderTest(Kind kind) : kind_(kind) {}
    ~BackendUnderTest() { restore(); }
    BackendUnderTest(const BackendUnderTest&) = delete;
    BackendUnderTest& operator=(const BackendUnderTest&) = delete;

    Kind kind() const { return kind_; }

    // Makes the backend of this kind over `radio` the current one (the simulated radio is left
    // as it is) and, with `settle`, runs until it knows the radio is on. Answers false, with a
    // test failure, when the bus or the stand-in cannot start or the radio is never on.
    enum class Settle { Yes, No };
    bool install(const kit::TaskEnvironment& env, const std::shared_ptr<kit::ble::SimulatedRadio>& radio,
                 Settle settle = Settle::Yes) {
        radio_ = radio;
        if (kind_ == Kind::Simulated) return true;
        bus_ = std::make_unique<nbtest::PrivateBus>();
        if (!bus_->started()) {
            ADD_FAILURE() << bus_->error();
            return false;
        }
        standIn_ = sim::BlueZStandIn::start(bus_->address(), radio);
        auto connection = kit::dbus::Bus::openAddress(bus_->address());
        if (!standIn_ || !connection) {
            ADD_FAILURE() << "the stand-in BlueZ or the bus did not start";
            return false;
        }
        bluez_ = kit::ble::BlueZBackend::create(std::move(connection));
        kit::ble::Backend::setCurrent(bluez_);
        installed_ = true;
        if (settle == Settle::No) return true;
        auto backend = bluez_;
        if (!advanceUntil(env, [&] { return backend->state() == kit::ble::ManagerState::PoweredOn; }, 2)) {
            ADD_FAILURE() << "the BlueZ backend never saw the adapter powered";
            return false;
        }
        return true;
    }

    // Puts the simulated radio back as the current backend and lets BlueZ go.
    void restore() {
        if (!installed_) return;
        installed_ = false;
        kit::ble::Backend::setCurrent(radio_);
        bluez_.reset();
        standIn_.reset();
        bus_.reset();
    }

    sim::BlueZStandIn* standIn() const { return standIn_.get(); }

    // Runs the clock `seconds` on, in slices over BlueZ.
    void advance(const kit::TaskEnvironment& env, double seconds) const {
        if (kind_ == Kind::Simulated) return env.runFor(seconds);
        double left = seconds;
        while (left > 1e-9) {
            env.runUntil([] { return false; }, kBusWait);
            const double step = std::min(kSlice, left);
            env.runFor(step);
            left -= step;
        }
        env.runUntil([] { return false; }, kBusWait);
    }

    // Runs the clock on until `predicate` holds, at most `seconds`; answers whether it held.
    bool advanceUntil(const kit::TaskEnvironment& env, const std::function<bool()>& predicate,
                      double seconds) const {
        double passed = 0;
        while (!predicate()) {
            if (passed > seconds) return false;
            if (kind_ == Kind::BlueZ && env.runUntil(predicate, kBusWait)) return true;
            env.runFor(kSlice);
            passed += kSlice;
        }
        return true;
    }

private:
    const Kind kind_;
    std::shared_ptr<kit::ble::SimulatedRadio> radio_;
    std::unique_ptr<nbtest::PrivateBus> bus_;
    std::unique_ptr<sim::BlueZStandIn> standIn_;
    std::shared_ptr<kit::ble::BlueZBackend> bluez_;
    bool installed_ = false;
};

}  // namespace backendtest
