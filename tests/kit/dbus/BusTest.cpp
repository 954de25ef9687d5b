/*
 * Runs Bus against a private daemon that PrivateBus starts for each test. The first test sends
 * ListNames asynchronously, notes in the reply handler whether it ran on the bus thread, and posts
 * the result to the main loop that runUntil drives; the second opens a socket path that does not
 * exist and checks the logged reason.
 */
#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <atomic>

#include "kit/core/Log.h"
#include "kit/core/RunLoop.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/dbus/Bus.h"
#include "tests/support/PrivateBus.h"

namespace {

TEST(Bus, AnAsynchronousCallIsAnsweredOnTheBusThreadWithoutHoldingTheMainThread) {
    kit::TaskEnvironment env;
    nbtest::PrivateBus privateBus;
    ASSERT_TRUE(privateBus.started()) << privateBus.error();
    auto bus = kit::dbus::Bus::openAddress(privateBus.address());
    ASSERT_NE(bus, nullptr);
    EXPECT_FALSE(bus->isBusThread());
    // A unique bus name starts with a colon.
    EXPECT_EQ(bus->uniqueName().rfind(":", 0), 0u);

    auto daemon = sdbus::createProxy(bus->connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus");
    std::vector<std::string> names;
    bool answered = false;
    std::atomic<bool> onBusThread{false};
    daemon->callMethodAsync("ListNames")
        .onInterface("org.freedesktop.DBus")
        .uponReplyInvoke([&](const sdbus::Error* error, std::vector<std::string> reply) {
            onBusThread = bus->isBusThread();
            // The reply is moved into the posted task, so only the main thread writes answered and
            // names.
            kit::RunLoop::post([&, failed = error != nullptr, reply = std::move(reply)] {
                answered = !failed;
                names = reply;
            });
        });
    // Waits at most ten seconds for the posted result to reach the main loop.
    ASSERT_TRUE(env.runUntil([&] { return answered; }, 10.0));
    EXPECT_TRUE(onBusThread);
    // The daemon's list includes this connection's own unique name.
    EXPECT_NE(std::find(names.begin(), names.end(), bus->uniqueName()), names.end());
}

TEST(Bus, AnAddressWithNoDaemonOpensNothingAndSaysWhy) {
    kit::LogCapture log;
    nbtest::PrivateBus privateBus;
    ASSERT_TRUE(privateBus.started()) << privateBus.error();
    const auto missing = privateBus.folder() / "no-such-socket";
    EXPECT_EQ(kit::dbus::Bus::openAddress("unix:path=" + missing.string()), nullptr);
    EXPECT_TRUE(log.contains("dbus: cannot open the bus"));
}

}  // namespace
