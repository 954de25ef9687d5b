#pragma once
// One connection to a D-Bus message bus, with its messages read and dispatched on a thread of
// its own (sdbus-c++'s event loop), so that no call made through it blocks the main thread as
// long as the caller uses asynchronous calls.
//
// Signal handlers and reply callbacks registered on proxies made from `connection()` run on
// that thread: a backend hands what it learns to the main run loop (kit::RunLoop::post) or to
// its own serial queue, never touching its state from the bus thread directly.
//
// The real buses are the system bus (BlueZ) and the session bus (the desktop's services); tests
// open a private bus by its address.
#include <chrono>
#include <memory>
#include <string>

namespace sdbus {
class IConnection;
}

namespace kit::dbus {

class Bus {
public:
    enum class Kind { system, session };

    // Opens the system or session bus and starts reading it. Answers nullptr, with one log line
    // giving the reason, when the bus cannot be reached (no daemon, no address, refused).
    static std::shared_ptr<Bus> open(Kind kind);
    // Opens the bus listening at `address` ("unix:path=..."), as open() does.
    static std::shared_ptr<Bus> openAddress(const std::string& address);

    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    sdbus::IConnection& connection();
    // This connection's unique name on the bus (":1.42").
    std::string uniqueName() const;
    // True on the thread that reads this bus.
    bool isBusThread() const;

    // Opaque; public so that the source can build it.
    struct State;
    explicit Bus(std::unique_ptr<State> state);

private:
    std::unique_ptr<State> state_;
};

// A bound in seconds as sdbus-c++ takes a call's time-out.
inline std::chrono::microseconds timeout(double seconds) {
    return std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
}

}  // namespace kit::dbus
