/*
 * Translates the kit's central-role Bluetooth LE steps into D-Bus calls on BlueZ, and BlueZ's
 * signals and answers back into delegate reports. Each public method of BlueZBackend only posts
 * its work to the private State, which keeps its maps (the mirror of BlueZ's objects, the links
 * and the pending calls) and touches them only as work of its own queue. Answers and signals
 * arrive on the bus thread, are read there into plain values and go back to the queue through the
 * Inbox. The start order is: subscribe to signals, ask for BlueZ's owner, read its managed
 * objects, choose an adapter and set the power. Scans, connections and GATT steps then look up
 * object paths in the mirrored tree, and link numbers keep answers meant for an earlier connection
 * of the same device from touching a later one.
 */
#include "kit/ble/bluez/BlueZBackend.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kit/ble/bluez/BlueZNames.h"
#include "kit/ble/CentralShared.h"
#include "kit/ble/PeripheralShared.h"
#include "kit/core/Log.h"
#include "kit/core/Queue.h"
#include "kit/dbus/Bus.h"

namespace kit::ble {

namespace {

using namespace kit::ble::bluez;

// kDBus serves three roles: the interface of GetNameOwner, its destination, and the sender a
// NameOwnerChanged signal must come from.
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kDBus = "org.freedesktop.DBus";
// The error a step reports when BlueZ did not answer within the backend's time-out.
constexpr const char* kTimedOut = "org.freedesktop.DBus.Error.Timeout";
// The longest value an attribute can hold.
constexpr std::size_t kMaxValueLength = 512;

// A property's value as the backend reads it; a type it has no use for is Other, and a reader
// that finds another alternative than the one it wants treats the property as absent.
struct Other {
    // The defaulted equality lets a Prop compare as a whole, as propertiesChanged's merge and
    // std::find over values need; any two Others are equal.
    friend bool operator==(const Other&, const Other&) = default;
};
using Prop = std::variant<Other, bool, std::int64_t, std::string, std::vector<std::string>, Bytes>;
using Props = std::map<std::string, Prop>;
using Interfaces = std::map<std::string, Props>;
using Tree = std::map<std::string, Interfaces>;

// Any sdbus::Error thrown on a type mismatch is caught by toProp, which then answers Other.
template <typename T>
T readVariant(const sdbus::Variant& variant) {
    return variant.get<T>();
}

// Every integer signature (y, n, q, i, u, x) is widened to int64 so that readers need only one
// alternative; an RSSI sent as "n" with -60 becomes int64 -60. Object paths ("o") become plain
// strings so that Device and Service references compare with the tree's keys. Any other signature,
// "t" and dicts among them, gives Other.
Prop toProp(const sdbus::Variant& variant) {
    try {
        const std::string type = variant.peekValueType();
        if (type == "b") return readVariant<bool>(variant);
        if (type == "y") return std::int64_t{readVariant<std::uint8_t>(variant)};
        if (type == "n") return std::int64_t{readVariant<std::int16_t>(variant)};
        if (type == "q") return std::int64_t{readVariant<std::uint16_t>(variant)};
        if (type == "i") return std::int64_t{readVariant<std::int32_t>(variant)};
        if (type == "u") return std::int64_t{readVariant<std::uint32_t>(variant)};
        if (type == "x") return readVariant<std::int64_t>(variant);
        if (type == "s") return readVariant<std::string>(variant);
        if (type == "o") return std::string(readVariant<sdbus::ObjectPath>(variant));
        if (type == "as") return readVariant<std::vector<std::string>>(variant);
        if (type == "ay") return readVariant<std::vector<std::uint8_t>>(variant);
    } catch (const sdbus::Error&) {
    }
    return Other{};
}

// Names are kept even when their value becomes Other, so a reader sees the property as present but
// of no usable type.
Props toProps(const std::map<std::string, sdbus::Variant>& raw) {
    Props props;
    for (const auto& [name, value] : raw) props.emplace(name, toProp(value));
    return props;
}

Interfaces toInterfaces(const std::map<std::string, std::map<std::string, sdbus::Variant>>& raw) {
    Interfaces interfaces;
    for (const auto& [name, props] : raw) interfaces.emplace(name, toProps(props));
    return interfaces;
}

// Null when props is null, the name is missing or the value holds another alternative, so the
// result of interfaceOf can be passed straight in without a check of its own.
template <typename T>
const T* prop(const Props* props, const std::string& name) {
    if (!props) return nullptr;
    auto found = props->find(name);
    return found == props->end() ? nullptr : std::get_if<T>(&found->second);
}

// Null when the object or that interface of it is not in the mirrored tree.
const Props* interfaceOf(const Tree& tree, const std::string& path, const std::string& name) {
    auto object = tree.find(path);
    if (object == tree.end()) return nullptr;
    auto interface = object->second.find(name);
    return interface == object->second.end() ? nullptr : &interface->second;
}

// True only for a strict descendant: with parent "/org/bluez/hci0", "/org/bluez/hci0/dev_A" and
// anything deeper match, but "/org/bluez/hci0" itself and "/org/bluez/hci01" do not, since the
// next character must be '/' and at least one more must follow it.
bool isBelow(const std::string& path, const std::string& parent) {
    return path.size() > parent.size() + 1 && path.compare(0, parent.size(), parent) == 0 &&
           path[parent.size()] == '/';
}

// Texts that UUID::fromString rejects are skipped, not fatal for the list; a null list gives an
// empty one.
std::vector<UUID> parseUUIDs(const std::vector<std::string>* texts) {
    std::vector<UUID> uuids;
    if (!texts) return uuids;
    for (const auto& text : *texts) {
        if (auto uuid = UUID::fromString(text)) uuids.push_back(*uuid);
    }
    return uuids;
}

// An empty wanted list takes every advertisement; otherwise one shared UUID is enough, so
// advertised {180D} against wanted {180F, 180D} is offered.
bool offers(const std::vector<UUID>& advertised, const std::vector<UUID>& wanted) {
    if (wanted.empty()) return true;
    return std::any_of(wanted.begin(), wanted.end(), [&](const UUID& uuid) {
        return std::find(advertised.begin(), advertised.end(), uuid) != advertised.end();
    });
}

// An empty list wants every UUID, as in a discovery that names no services.
bool wants(const std::vector<UUID>& wanted, const UUID& uuid) {
    return wanted.empty() || std::find(wanted.begin(), wanted.end(), uuid) != wanted.end();
}

// Flags with no kit bit are ignored; a null list gives None. For example {"read", "notify"} gives
// Read | Notify, 0x12.
CharacteristicProperty propertiesFrom(const std::vector<std::string>* flags) {
    auto properties = CharacteristicProperty::None;
    if (!flags) return properties;
    for (const auto& flag : *flags) {
        if (flag == "read") properties = properties | CharacteristicProperty::Read;
        if (flag == "write-without-response") {
            properties = properties | CharacteristicProperty::WriteWithoutResponse;
        }
        if (flag == "write") properties = properties | CharacteristicProperty::Write;
        // The kit has one flag for both ways of being told of a change; StartNotify serves both.
        if (flag == "notify" || flag == "indicate") {
            properties = properties | CharacteristicProperty::Notify;
        }
    }
    return properties;
}

// The properties of a device whose change means that an advertisement of it was received.
bool isAdvertisingProperty(const std::string& name) {
    // deviceChanged uses this to decide whether a change is an advertisement; a change of only
    // Connected or ServicesResolved is not.
    return name == "RSSI" || name == "ManufacturerData" || name == "ServiceData" ||
           name == "TxPower" || name == "Name" || name == "UUIDs" || name == "AdvertisingData" ||
           name == "AdvertisingFlags";
}

// What a call came back with, read on the bus thread into plain values.
struct Outcome {
    // What readReply decodes from a successful answer: nothing, an "ay", an "s", or
    // GetManagedObjects' tree.
    enum class Kind { None, Bytes, Text, Tree };
    // Set only on failure; failed() tests it, and errorFrom dereferences it, so errorFrom may be
    // given only a failed outcome.
    std::optional<std::string> errorName;
    std::string errorMessage;
    Bytes bytes;
    std::string text;
    Tree tree;

    bool failed() const { return errorName.has_value(); }
    bool failedWith(std::string_view name) const { return errorName && *errorName == name; }
};

// The time-out, a missing bus, a send that throws and an unreadable answer all build their failure
// here, so every Done sees one shape.
Outcome failure(std::string name, std::string message) {
    Outcome outcome;
    outcome.errorName = std::move(name);
    outcome.errorMessage = std::move(message);
    return outcome;
}

// An answer whose body does not match `kind` becomes an InvalidSignature failure instead of an
// exception on the bus thread. For Tree, each object path becomes a string key and each variant
// goes through toProp.
Outcome readReply(sdbus::MethodReply& reply, const sdbus::Error* error, Outcome::Kind kind) {
    if (error) return failure(error->getName(), error->getMessage());
    Outcome outcome;
    try {
        switch (kind) {
            case Outcome::Kind::None:
                break;
            case Outcome::Kind::Bytes:
                reply >> outcome.bytes;
                break;
            case Outcome::Kind::Text:
                reply >> outcome.text;
                break;
            case Outcome::Kind::Tree: {
                std::map<sdbus::ObjectPath,
                         std::map<std::string, std::map<std::string, sdbus::Variant>>>
                    raw;
                reply >> raw;
                for (const auto& [path, interfaces] : raw) {
                    outcome.tree.emplace(path, toInterfaces(interfaces));
                }
                break;
            }
        }
    } catch (const sdbus::Error& bad) {
        return failure("org.freedesktop.DBus.Error.InvalidSignature",
                       "The answer could not be read: " + bad.getMessage());
    }
    return outcome;
}

// The kit's error for a failed call; `fallback` names what failed when BlueZ's error says
// nothing more particular.
Error errorFrom(const Outcome& outcome, Error::Code fallback) {
    // Read without a check; a successful outcome must not reach here.
    const std::string& name = *outcome.errorName;
    Error::Code code = fallback;
    // For example "org.bluez.Error.NotReady" gives PoweredOff, while a name listed nowhere, such
    // as "org.bluez.Error.Failed", keeps the fallback.
    if (name == "org.bluez.Error.NotPermitted" || name == "org.bluez.Error.NotAuthorized" ||
        name == "org.freedesktop.DBus.Error.AccessDenied" ||
        name == "org.bluez.Error.AuthenticationFailed") {
        code = Error::Code::NotPermitted;
    } else if (name == "org.bluez.Error.NotConnected") {
        code = Error::Code::NotConnected;
    } else if (name == "org.bluez.Error.NotReady") {
        code = Error::Code::PoweredOff;
    } else if (name == kTimedOut || name == "org.freedesktop.DBus.Error.NoReply" ||
               name == "org.freedesktop.DBus.Error.TimedOut") {
        code = Error::Code::ConnectionTimeout;
    }
    // With a message the text reads "BlueZ: <name>: <message>", without one just "BlueZ: <name>".
    std::string message = "BlueZ: " + name;
    if (!outcome.errorMessage.empty()) message += ": " + outcome.errorMessage;
    return Error{code, std::move(message)};
}

// Hands work from the bus thread to the backend's queue, until the backend closes it on its
// way out. The bus thread holds only this, never the backend, so that the backend is never
// destroyed on the bus thread.
class Inbox {
public:
    // The queue must stay alive until close() has run; State's destructor closes the inbox before
    // it resets the queue.
    explicit Inbox(Queue* queue) : queue_(queue) {}
    // The lock is held across the hand-off, so close() cannot return while a task is being queued;
    // after close every task is dropped unrun.
    void post(Task task) {
        std::lock_guard lock(mutex_);
        if (queue_) queue_->async(std::move(task));
    }
    void close() {
        std::lock_guard lock(mutex_);
        queue_ = nullptr;
    }

private:
    std::mutex mutex_;
    Queue* queue_;
};

}  // namespace

// Everything below runs as work of `queue` unless said otherwise.
struct BlueZBackend::State : std::enable_shared_from_this<State> {
    // Whether endLink tells the delegate of an ended connection or ends it quietly.
    enum class Report { Silently, ToDelegate };

    // A connection, or connection attempt, of one device by one central.
    struct Link {
        std::weak_ptr<CentralShared> central;
        std::weak_ptr<PeripheralShared> peripheral;
        // The same number is stored in PeripheralShared::connection; timers and answers carry it
        // so that those of an earlier link on the same path find no match in linkOf.
        std::uint64_t number = 0;
        // Set only when Connect's answer comes without a drop in between; until then the link is
        // an attempt.
        bool connected = false;
        // Connected, and seen to drop: the report waits for Options::dropGrace.
        bool dropping = false;
        // While connecting: the device was seen up, and then down again.
        bool sawUp = false;
        // Set by deviceDown on an attempt that was seen up; connectAnswered then fails the attempt
        // instead of connecting it.
        bool dropped = false;
        // The object paths of the Service objects handed out, held weakly so that only the app
        // keeps them alive; an expired entry no longer counts as known.
        std::vector<std::pair<std::weak_ptr<Service>, std::string>> services;
        std::vector<std::pair<std::weak_ptr<Characteristic>, std::string>> characteristics;
        // Service discoveries waiting for ServicesResolved, by number.
        std::map<std::uint64_t, std::vector<UUID>> waiting;
        // Reads under way, by characteristic path, with the value changes seen meanwhile.
        struct Reads {
            // Reads of one characteristic can overlap; the count goes up per ReadValue sent and
            // the entry is erased when it comes back to zero.
            int pending = 0;
            std::vector<Bytes> seen;
        };
        std::map<std::string, Reads> reads;

        // Gives an empty path when the object is not in the list or its entry has expired, and the
        // GATT steps then ignore the request.
        template <typename Object>
        static std::string pathIn(
            const std::vector<std::pair<std::weak_ptr<Object>, std::string>>& list,
            const Object* object) {
            for (const auto& [weak, path] : list) {
                if (weak.lock().get() == object) return path;
            }
            return {};
        }
        // The first entry with that path; null when it has expired or none exists.
        std::shared_ptr<Characteristic> characteristicAt(const std::string& path) const {
            for (const auto& [weak, known] : characteristics) {
                if (known == path) return weak.lock();
            }
            return nullptr;
        }
    };

    using Done = std::function<void(State&, Outcome&)>;

    Options options;
    // May be null; start then reports Bluetooth off and every call fails with Disconnected.
    std::shared_ptr<kit::dbus::Bus> bus;
    // Declared before `inbox`, which takes a raw pointer to this queue at construction.
    std::unique_ptr<Queue> queue = std::make_unique<Queue>("kit.ble.bluez");
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>(queue.get());
    // The slots of the signal subscriptions; ~State clears them to end the subscriptions before
    // the queue goes.
    std::vector<sdbus::Slot> matches;
    // By destination and object path.
    std::map<std::pair<std::string, std::string>, std::unique_ptr<sdbus::IProxy>> proxies;

    // The unique name of BlueZ on the bus; messages from anyone else are ignored.
    std::string owner;
    // BlueZ's objects by path and interface, filled by GetManagedObjects and kept up by the three
    // signals; cleared whenever BlueZ's owner changes.
    Tree tree;
    // The chosen adapter's object path; empty while there is none.
    std::string adapter;
    // Mirrors `power` for state(), which any thread may call.
    mutable std::mutex stateMutex;
    ManagerState power = ManagerState::Unknown;
    // "none" while no adapter is in use, else the adapter's path; adapterPath() reads it from any
    // thread under stateMutex.
    std::string adapterShown;

    CentralList centrals;
    // Whether StartDiscovery was sent and not yet stopped or failed.
    bool discovering = false;
    // The UUID texts last sent with SetDiscoveryFilter, empty for all devices; reset whenever
    // discovery is known to have ended, so that the next scan sends it again.
    std::optional<std::vector<std::string>> filter;
    // One link per device path, so a device is held by one central at a time here.
    std::map<std::string, Link> links;
    // One counter for call ids, link numbers and service-discovery ids; starting at 1 keeps 0
    // free, which connectedLink reads as no connection.
    std::uint64_t nextNumber = 1;
    std::map<std::uint64_t, Done> pending;

    // The order matters: closing the inbox first stops the bus thread's posts, then the
    // subscriptions and proxies go, and only then the queue they posted to.
    ~State() {
        inbox->close();
        matches.clear();
        proxies.clear();
        // Work not yet started is dropped; work under way finishes first.
        queue.reset();
    }

    // Runs `work` on the queue with the state, unless the backend is gone by then.
    void post(std::function<void(State&)> work) {
        // The task holds only a weak pointer, so queued work never keeps State alive and is
        // skipped once State is gone.
        queue->async([weak = weak_from_this(), work = std::move(work)] {
            if (auto self = weak.lock()) work(*self);
        });
    }

    // --- Calls ---------------------------------------------------------------------------

    sdbus::IProxy& proxyFor(const char* destination, const std::string& path) {
        // A proxy is made the first time a destination and path are called and reused after;
        // entries stay until State is destroyed.
        auto& proxy = proxies[{destination, path}];
        if (!proxy) proxy = sdbus::createProxy(bus->connection(), destination, path);
        return *proxy;
    }

    // Calls `member` of `interface` on BlueZ's object `path`; `done` runs on the queue with the
    // answer, or with a time-out once Options::timeout has passed without one.
    void call(const std::string& path, const char* interface, const char* member,
              const std::function<void(sdbus::MethodCall&)>& arguments, Outcome::Kind kind,
              Done done, const char* destination = kBlueZ) {
        // The timer is armed before anything is sent, so every path below, the early failures
        // included, ends in finish; whichever of the answer and the timer reaches finish first
        // runs `done`, and the other finds no entry.
        const std::uint64_t id = nextNumber++;
        pending.emplace(id, std::move(done));
        queue->asyncAfter(options.timeout, [weak = weak_from_this(), id] {
            auto self = weak.lock();
            if (!self) return;
            auto outcome = failure(kTimedOut, "No answer in time.");
            self->finish(id, outcome);
        });
        // Early failures are posted rather than finished here, so `done` always runs later on the
        // queue and never inside call, while the caller is still in the middle of its step.
        if (!bus) {
            auto outcome = failure("org.freedesktop.DBus.Error.Disconnected", "No bus.");
            post([id, outcome](State& self) mutable { self.finish(id, outcome); });
            return;
        }
        try {
            sdbus::IProxy& proxy = proxyFor(destination, path);
            auto message = proxy.createMethodCall(interface, member);
            if (arguments) arguments(message);
            // The bus's own time-out is only a backstop behind the backend's.
            const auto backstop = static_cast<std::uint64_t>((options.timeout + 5.0) * 1e6);
            proxy.callMethod(
                message,
                [inbox = inbox, weak = weak_from_this(), id, kind](
                    sdbus::MethodReply& reply, const sdbus::Error* error) {
                    auto outcome = readReply(reply, error, kind);
                    inbox->post([weak, id, outcome = std::move(outcome)]() mutable {
                        if (auto self = weak.lock()) self->finish(id, outcome);
                    });
                },
                backstop);
        } catch (const sdbus::Error& error) {
            auto outcome = failure(error.getName(), error.getMessage());
            post([id, outcome](State& self) mutable { self.finish(id, outcome); });
        }
    }

    // `done` is moved out and its entry erased before it runs, so a `done` that makes new calls
    // does not disturb the map, and a later answer or time-out of the same id is ignored.
    void finish(std::uint64_t id, Outcome& outcome) {
        auto found = pending.find(id);
        if (found == pending.end()) return;
        auto done = std::move(found->second);
        pending.erase(found);
        done(*this, outcome);
    }

    // A call whose answer matters to nobody but the log.
    void fire(const std::string& path, const char* interface, const char* member,
              const std::function<void(sdbus::MethodCall&)>& arguments = {}) {
        // Logs only the error name, not its message.
        call(path, interface, member, arguments, Outcome::Kind::None,
             [path, member = std::string(member)](State&, Outcome& outcome) {
                 if (outcome.failed()) {
                     kit::logf("kit::ble: BlueZ %s of %s failed: %s", member.c_str(),
                               path.c_str(), outcome.errorName->c_str());
                 }
             });
    }

    // --- Start and BlueZ's presence --------------------------------------------------------

    void start() {
        // Without a bus there is no BlueZ to ask; setAdapter({}) reports PoweredOff to the
        // centrals attached so far.
        if (!bus) {
            // Whoever made the backend without a bus has said why.
            setAdapter({});
            return;
        }
        // The bus case goes on in askOwner's answer and ownerChanged.
        askOwner();
    }

    // Subscribes to BlueZ's signals. The match rules are installed synchronously, once, as the
    // backend's first work.
    void subscribe() {
        // The handler captures the inbox and a weak pointer, never State itself, in keeping with
        // Inbox's rule that the bus thread does not own the backend.
        auto handler = [inbox = inbox, weak = weak_from_this()](sdbus::Message& message) {
            readSignal(*inbox, weak, message);
        };
        // ObjectManager signals on "/", PropertiesChanged anywhere under /org/bluez, and owner
        // changes of org.bluez sent by the bus daemon. The first two rules name no sender; the
        // queue compares each sender with `owner` instead.
        const std::string rules[] = {
            "type='signal',interface='org.freedesktop.DBus.ObjectManager',path='/'",
            "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
            "path_namespace='/org/bluez'",
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
            "member='NameOwnerChanged',arg0='org.bluez'",
        };
        try {
            // A throw stops at the first rule that fails; the rules added before it stay in place.
            for (const auto& rule : rules) matches.push_back(bus->connection().addMatch(rule, handler));
        } catch (const sdbus::Error& error) {
            kit::logf("kit::ble: cannot follow BlueZ's signals: %s", error.getMessage().c_str());
        }
    }

    // On the bus thread: reads a signal into plain values and hands it to the queue.
    static void readSignal(Inbox& inbox, const std::weak_ptr<State>& weak, sdbus::Message& message) {
        // Each signal's arguments are unpacked here in their D-Bus order, since the message itself
        // does not go to the queue; the sender travels with the values so that the queue can
        // ignore anyone but BlueZ's current owner.
        try {
            const std::string member = message.getMemberName();
            const std::string sender = message.getSender();
            if (member == "InterfacesAdded") {
                sdbus::ObjectPath path;
                std::map<std::string, std::map<std::string, sdbus::Variant>> raw;
                message >> path >> raw;
                inbox.post([weak, sender, path = std::string(path),
                            interfaces = toInterfaces(raw)] {
                    if (auto self = weak.lock()) self->interfacesAdded(sender, path, interfaces);
                });
            } else if (member == "InterfacesRemoved") {
                sdbus::ObjectPath path;
                std::vector<std::string> names;
                message >> path >> names;
                inbox.post([weak, sender, path = std::string(path), names] {
                    if (auto self = weak.lock()) self->interfacesRemoved(sender, path, names);
                });
            } else if (member == "PropertiesChanged") {
                std::string interface;
                std::map<std::string, sdbus::Variant> raw;
                std::vector<std::string> invalidated;
                message >> interface >> raw >> invalidated;
                // PropertiesChanged names its object only in the message's path, unlike the
                // ObjectManager signals that carry it as an argument.
                inbox.post([weak, sender, path = message.getPath(), interface,
                            changed = toProps(raw), invalidated] {
                    if (auto self = weak.lock()) {
                        self->propertiesChanged(sender, path, interface, changed, invalidated);
                    }
                });
            } else if (member == "NameOwnerChanged" && sender == kDBus) {
                std::string name, previous, now;
                message >> name >> previous >> now;
                // `now` is empty when BlueZ has left the bus.
                if (name != kBlueZ) return;
                inbox.post([weak, now] {
                    if (auto self = weak.lock()) self->ownerChanged(now);
                });
            }
        } catch (const sdbus::Error&) {
            // A signal of another shape than BlueZ's is not BlueZ's.
        }
    }

    // Asks the bus daemon for BlueZ's unique name; a success goes on in ownerChanged, a failure
    // leaves Bluetooth off until NameOwnerChanged brings BlueZ.
    void askOwner() {
        call("/org/freedesktop/DBus", kDBus, "GetNameOwner",
             [](sdbus::MethodCall& message) { message << std::string(kBlueZ); },
             Outcome::Kind::Text,
             [](State& self, Outcome& outcome) {
                 if (outcome.failed()) {
                     if (outcome.failedWith("org.freedesktop.DBus.Error.NameHasNoOwner")) {
                         kit::log("kit::ble: BlueZ (bluetoothd) is not running: Bluetooth is off");
                     } else {
                         kit::logf("kit::ble: BlueZ cannot be reached: %s",
                                   outcome.errorName->c_str());
                     }
                     // A later NameOwnerChanged brings it.
                     self.setAdapter({});
                     return;
                 }
                 // If a NameOwnerChanged arrived first, owner is already set and this answer adds
                 // nothing.
                 if (self.owner.empty()) self.ownerChanged(outcome.text);
             },
             kDBus);
    }

    // The tree is cleared on every change, since its objects belonged to the owner before; an
    // empty owner then ends with Bluetooth off.
    void ownerChanged(const std::string& now) {
        if (now == owner) return;
        owner = now;
        tree.clear();
        if (owner.empty()) {
            kit::log("kit::ble: BlueZ left the bus: Bluetooth is off");
            setAdapter({});
            return;
        }
        // A BlueZ that started again has forgotten everything of the one before.
        if (!adapter.empty()) setAdapter({});
        // Every object is read afresh for the new owner, and the answer replaces the tree as a
        // whole before an adapter is chosen.
        call("/", kObjectManager, "GetManagedObjects", {}, Outcome::Kind::Tree,
             [expected = owner](State& self, Outcome& outcome) {
                 // `expected` drops the answer of a read made for an owner that has changed since.
                 if (self.owner != expected) return;
                 if (outcome.failed()) {
                     const bool refused =
                         errorFrom(outcome, Error::Code::Unknown).code == Error::Code::NotPermitted;
                     kit::logf("kit::ble: BlueZ's objects cannot be read: %s",
                               outcome.errorName->c_str());
                     // A refusal such as AccessDenied shows as Unauthorized; every other failure
                     // as PoweredOff.
                     self.setPower(refused ? ManagerState::Unauthorized : ManagerState::PoweredOff);
                     return;
                 }
                 self.tree = std::move(outcome.tree);
                 self.chooseAdapter();
             });
    }

    // --- The object tree -------------------------------------------------------------------

    void interfacesAdded(const std::string& sender, const std::string& path,
                         const Interfaces& interfaces) {
        // Added interfaces replace whole entries of the object; an adapter's arrival may give one
        // to use, and a device's counts as an advertisement through `appeared`.
        if (sender != owner || owner.empty()) return;
        auto& object = tree[path];
        for (const auto& [name, props] : interfaces) object[name] = props;
        if (interfaces.count(kAdapterInterface)) chooseAdapter();
        if (interfaces.count(kDeviceInterface)) {
            deviceChanged(path, interfaces.at(kDeviceInterface), /*appeared=*/true);
        }
    }

    // An object left without interfaces leaves the tree, so interfaceOf and the isBelow scans no
    // longer see it.
    void interfacesRemoved(const std::string& sender, const std::string& path,
                           const std::vector<std::string>& names) {
        if (sender != owner || owner.empty()) return;
        auto object = tree.find(path);
        if (object == tree.end()) return;
        for (const auto& name : names) object->second.erase(name);
        if (object->second.empty()) tree.erase(object);
        const bool device =
            std::find(names.begin(), names.end(), kDeviceInterface) != names.end();
        if (device) deviceGone(path);
        if (std::find(names.begin(), names.end(), kAdapterInterface) != names.end()) {
            chooseAdapter();
        }
    }

    void propertiesChanged(const std::string& sender, const std::string& path,
                           const std::string& interface, const Props& changed,
                           const std::vector<std::string>& invalidated) {
        // Signals from before the current owner or from anyone else are dropped here, as in the
        // other two handlers.
        if (sender != owner || owner.empty()) return;
        auto object = tree.find(path);
        // Properties of an object nobody announced are not believed.
        if (object == tree.end()) return;
        auto props = object->second.find(interface);
        if (props == object->second.end()) return;
        // Changed values are merged first and invalidated names removed, so the handlers below
        // read the object's whole current state from the tree.
        for (const auto& [name, value] : changed) props->second[name] = value;
        for (const auto& name : invalidated) props->second.erase(name);
        // Power changes of the chosen adapter reach setAdapter through chooseAdapter; changes of
        // any other adapter only update the tree.
        if (interface == kAdapterInterface && path == adapter) {
            chooseAdapter();
        } else if (interface == kDeviceInterface) {
            deviceChanged(path, changed, /*appeared=*/false);
        } else if (interface == kGattCharacteristicInterface) {
            // Only a change that carries Value is passed on; an invalidated Value is not reported.
            if (const auto* value = prop<Bytes>(&changed, "Value")) valueChanged(path, *value);
        }
    }

    // --- Adapter and power -------------------------------------------------------------------

    void chooseAdapter() {
        // The current adapter is kept while it exists; otherwise the first path with an adapter in
        // the tree's sorted order wins, so "/org/bluez/hci0" comes before "/org/bluez/hci1".
        std::string chosen;
        if (!adapter.empty() && interfaceOf(tree, adapter, kAdapterInterface)) {
            chosen = adapter;
        } else {
            for (const auto& [path, interfaces] : tree) {
                if (interfaces.count(kAdapterInterface)) {
                    chosen = path;
                    break;
                }
            }
        }
        // Logged once per loss: adapterShown is "none" after setAdapter({}), so repeated calls
        // stay quiet.
        if (chosen.empty() && adapterShown != "none") {
            kit::log("kit::ble: BlueZ has no Bluetooth adapter: Bluetooth is off");
        }
        setAdapter(chosen);
    }

    void setAdapter(const std::string& chosen) {
        if (chosen != adapter) {
            // Whatever ran on the adapter before is over. When another adapter takes over, the
            // centrals hear of Bluetooth going off first: nothing else would tell them that their
            // scans and connections ended.
            const bool another = !adapter.empty() && !chosen.empty();
            endEverything();
            adapter = chosen;
            if (another) setPower(ManagerState::PoweredOff);
        }
        if (adapter.empty()) {
            showAdapter("none");
            setPower(ManagerState::PoweredOff);
            return;
        }
        if (adapterShown != adapter) {
            kit::logf("kit::ble: using the Bluetooth adapter %s", adapter.c_str());
            showAdapter(adapter);
        }
        const Props* props = interfaceOf(tree, adapter, kAdapterInterface);
        // A missing Powered counts as off.
        const bool* powered = prop<bool>(props, "Powered");
        // Newer BlueZ says "on-disabling" as the adapter starts to switch off, before the links
        // drop: from then on it is off, so that the drops are not taken for the device's doing.
        const std::string* transition = prop<std::string>(props, "PowerState");
        // Powered true with no PowerState, as older BlueZ reports, is on; Powered true with any
        // PowerState other than "on" is off.
        const bool on = powered && *powered && (!transition || *transition == "on");
        setPower(on ? ManagerState::PoweredOn : ManagerState::PoweredOff);
    }

    void showAdapter(const std::string& shown) {
        std::lock_guard lock(stateMutex);
        adapterShown = shown;
    }

    // The lock covers only the compare and set, so endEverything and the reports, which take other
    // mutexes, run outside it. A repeat of the same state does nothing.
    void setPower(ManagerState state) {
        {
            std::lock_guard lock(stateMutex);
            if (state == power) return;
            power = state;
        }
        // Leaving PoweredOn in any way ends every scan and link before the centrals hear of the
        // new state.
        if (state != ManagerState::PoweredOn) endEverything();
        for (const auto& central : liveCentrals()) reportState(central, state);
    }

    ManagerState currentPower() const {
        std::lock_guard lock(stateMutex);
        return power;
    }

    // Ends every scan and connection without reports: the state change tells them.
    void endEverything() {
        for (const auto& central : liveCentrals()) {
            std::lock_guard lock(central->mutex);
            central->scanning = false;
        }
        std::vector<std::string> paths;
        for (const auto& [path, link] : links) paths.push_back(path);
        // The paths are copied first because endLink erases from links.
        for (const auto& path : paths) endLink(path, Report::Silently, std::nullopt);
        // BlueZ ends a client's discovery when its adapter goes down.
        discovering = false;
        filter.reset();
    }

    void reportState(const std::shared_ptr<CentralShared>& central, ManagerState state) {
        // The state changes as the report is delivered, so that each report shows its own.
        central->post([state](CentralManager& manager) {
            {
                std::lock_guard lock(manager.shared()->mutex);
                manager.shared()->state = state;
            }
            // Delivered on the central's own post, so the delegate runs wherever that central's
            // work runs.
            if (auto delegate = manager.delegate()) delegate->centralManagerDidUpdateState(manager);
        });
    }

    std::vector<std::shared_ptr<CentralShared>> liveCentrals() { return centrals.live(); }

    bool attached(const std::shared_ptr<CentralShared>& central) { return centrals.contains(*central); }

    // --- Centrals and scanning -----------------------------------------------------------------

    void attach(const std::shared_ptr<CentralShared>& central) {
        // A new central hears the current state at once unless it is still Unknown; then the first
        // setPower tells it.
        centrals.add(central);
        const auto state = currentPower();
        if (state != ManagerState::Unknown) reportState(central, state);
    }

    // The central's links, and any whose central has already gone, end without reports; BlueZ is
    // asked to disconnect each device, and discovery is worked out again without this central's
    // scan.
    void detach(const std::shared_ptr<CentralShared>& central) {
        centrals.remove(central);
        {
            std::lock_guard lock(central->mutex);
            central->scanning = false;
        }
        std::vector<std::string> paths;
        for (const auto& [path, link] : links) {
            if (link.central.lock() == central || link.central.expired()) paths.push_back(path);
        }
        for (const auto& path : paths) {
            endLink(path, Report::Silently, std::nullopt);
            fire(path, kDeviceInterface, "Disconnect");
        }
        updateDiscovery();
    }

    void scan(const std::shared_ptr<CentralShared>& central, std::vector<UUID> services,
              ScanDuplicates duplicates) {
        // A scan before power-on is dropped with only a log line, and the central is not marked
        // scanning.
        if (currentPower() != ManagerState::PoweredOn) {
            kit::log("kit::ble: scan refused, Bluetooth is not powered on");
            return;
        }
        if (!attached(central)) return;
        {
            std::lock_guard lock(central->mutex);
            central->scanning = true;
            central->scanServices = std::move(services);
            central->duplicates = duplicates;
            // `reported` starts empty, so a new scan reports each device again even when
            // duplicates are filtered.
            central->reported.clear();
        }
        updateDiscovery();
    }

    void stopScan(const std::shared_ptr<CentralShared>& central) {
        {
            std::lock_guard lock(central->mutex);
            central->scanning = false;
        }
        updateDiscovery();
    }

    // Keeps BlueZ's discovery, and its filter, in line with the centrals' scans.
    void updateDiscovery() {
        // Nothing is sent while no adapter is on; endEverything has already marked discovery
        // ended.
        if (adapter.empty() || currentPower() != ManagerState::PoweredOn) return;
        bool anyScan = false;
        bool everything = false;
        std::set<std::string> uuids;
        for (const auto& central : liveCentrals()) {
            std::lock_guard lock(central->mutex);
            if (!central->scanning) continue;
            anyScan = true;
            if (central->scanServices.empty()) everything = true;
            for (const auto& uuid : central->scanServices) uuids.insert(uuidText(uuid));
        }
        if (!anyScan) {
            if (discovering) {
                discovering = false;
                filter.reset();
                fire(adapter, kAdapterInterface, "StopDiscovery");
            }
            return;
        }
        std::vector<std::string> wanted;
        // One central scanning for no services makes the filter empty, which takes every device;
        // scans for {180D} and {180F} give a filter holding both, in the set's sorted order.
        if (!everything) wanted.assign(uuids.begin(), uuids.end());
        // Nothing is sent when both the filter and discovery are already as wanted.
        if (filter == wanted && discovering) return;
        filter = wanted;
        // Every advertisement is reported (DuplicateData), so that a scan that allows duplicates
        // sees a device again and again; one that does not is filtered here.
        fire(adapter, kAdapterInterface, "SetDiscoveryFilter", [wanted](sdbus::MethodCall& message) {
            std::map<std::string, sdbus::Variant> options;
            if (!wanted.empty()) options.emplace("UUIDs", sdbus::Variant(wanted));
            options.emplace("Transport", sdbus::Variant(std::string("le")));
            options.emplace("DuplicateData", sdbus::Variant(true));
            message << options;
        });
        // While discovery runs, only the changed filter is sent; StartDiscovery is sent once.
        if (discovering) return;
        discovering = true;
        call(adapter, kAdapterInterface, "StartDiscovery", {}, Outcome::Kind::None,
             [](State& self, Outcome& outcome) {
                 // Discovery already running for this client is as good as started.
                 if (outcome.failed() && !outcome.failedWith("org.bluez.Error.InProgress")) {
                     kit::logf("kit::ble: BlueZ could not start discovery: %s",
                               errorFrom(outcome, Error::Code::Unknown).message.c_str());
                     // The next scan asks again.
                     self.discovering = false;
                     self.filter.reset();
                 }
             });
    }

    // --- Devices ---------------------------------------------------------------------------------

    bool onAdapter(const std::string& path) const {
        // Only devices of the chosen adapter are reported or connected.
        return !adapter.empty() && isBelow(path, adapter);
    }

    void deviceChanged(const std::string& path, const Props& changed, bool appeared) {
        if (!onAdapter(path)) return;
        // Read from the tree after the change was merged, so `device` holds the device's whole
        // state while `changed` holds only what changed; both callers merge the Device interface
        // first, so it is never null here.
        const Props* device = interfaceOf(tree, path, kDeviceInterface);
        if (const auto* name = prop<std::string>(&changed, "Name")) renamePeripherals(path, *name);
        if (const auto* connected = prop<bool>(&changed, "Connected")) {
            if (*connected) {
                // Connected reaches the link handling before the advertisement check below.
                deviceUp(path);
            } else {
                deviceDown(path);
            }
        }
        if (const auto* resolved = prop<bool>(&changed, "ServicesResolved"); resolved && *resolved) {
            servicesResolved(path);
        }
        // A device that has just been added counts as an advertisement; otherwise any advertising
        // property among the changes does.
        bool advertised = appeared;
        for (const auto& [name, value] : changed) advertised = advertised || isAdvertisingProperty(name);
        if (advertised) reportAdvertisement(path, *device);
    }

    // Only centrals that already made a Peripheral for the path hear of the name; none is made
    // here.
    void renamePeripherals(const std::string& path, const std::string& name) {
        for (const auto& central : liveCentrals()) {
            std::shared_ptr<Peripheral> peripheral;
            {
                std::lock_guard lock(central->mutex);
                auto found = central->peripherals.find(path);
                if (found != central->peripherals.end()) peripheral = found->second;
            }
            if (!peripheral) continue;
            std::lock_guard lock(peripheral->shared()->mutex);
            peripheral->shared()->name = name;
        }
    }

    void reportAdvertisement(const std::string& path, const Props& device) {
        // A connected device does not advertise, and one without an RSSI was not heard in this
        // discovery (BlueZ keeps devices it saw before).
        if (const auto* connected = prop<bool>(&device, "Connected"); connected && *connected) return;
        const auto* rssi = prop<std::int64_t>(&device, "RSSI");
        if (!rssi) return;
        AdvertisementData advertisement;
        if (const auto* name = prop<std::string>(&device, "Name")) advertisement.localName = *name;
        advertisement.serviceUUIDs = parseUUIDs(prop<std::vector<std::string>>(&device, "UUIDs"));
        // RSSI is clamped to -127..20 before narrowing, so -200 becomes -127 and 127 becomes 20.
        const int strength = static_cast<int>(std::clamp<std::int64_t>(*rssi, -127, 20));
        for (const auto& central : liveCentrals()) {
            {
                std::lock_guard lock(central->mutex);
                // Each central gets the advertisement only while it scans and only for the
                // services it asked for.
                if (!central->scanning || !offers(advertisement.serviceUUIDs, central->scanServices)) {
                    continue;
                }
                // insert's second is false when this scan has reported the path before; with
                // Filter that ends it, so each device is told once per scan.
                const bool first = central->reported.insert(path).second;
                if (!first && central->duplicates == ScanDuplicates::Filter) continue;
            }
            auto peripheral = central->peripheralFor(path, advertisement.localName);
            if (advertisement.localName) {
                std::lock_guard lock(peripheral->shared()->mutex);
                peripheral->shared()->name = advertisement.localName;
            }
            // The strength is captured per advertisement, so the delegate sees the RSSI of this
            // one.
            central->post([peripheral, advertisement, strength](CentralManager& manager) {
                if (auto delegate = manager.delegate()) {
                    delegate->centralManagerDidDiscoverPeripheral(manager, peripheral,
                                                                  advertisement, strength);
                }
            });
        }
    }

    // Only an attempt notes it; an established link needs nothing.
    void deviceUp(const std::string& path) {
        auto link = links.find(path);
        if (link != links.end() && !link->second.connected) link->second.sawUp = true;
    }

    void deviceDown(const std::string& path) {
        auto link = links.find(path);
        if (link == links.end()) return;
        if (!link->second.connected) {
            // BlueZ says Connected before it answers Connect: a link that went down before the
            // answer is not there to report.
            if (link->second.sawUp) link->second.dropped = true;
            return;
        }
        // A drop of an established link waits for the grace before it is reported.
        dropLater(path, Error{Error::Code::PeripheralDisconnected, "The peripheral disconnected."});
    }

    // The device's object going away ends a connection like a drop, after the grace, and fails an
    // attempt at once.
    void deviceGone(const std::string& path) {
        auto link = links.find(path);
        if (link == links.end()) return;
        if (link->second.connected) {
            dropLater(path, Error{Error::Code::PeripheralDisconnected, "The peripheral is gone."});
            return;
        }
        failAttempt(path, Error{Error::Code::ConnectionFailed, "The peripheral is gone."});
    }

    // Reports the drop of `path`'s connection once Options::dropGrace has passed, unless the link
    // ended otherwise by then (the adapter off or gone ends it quietly). Meanwhile the link
    // takes no more requests.
    void dropLater(const std::string& path, Error error) {
        // A second drop while one waits changes nothing, and the first error is kept.
        auto found = links.find(path);
        if (found == links.end() || found->second.dropping) return;
        found->second.dropping = true;
        queue->asyncAfter(options.dropGrace, [weak = weak_from_this(), path,
                                              number = found->second.number, error] {
            auto self = weak.lock();
            // The number keeps the timer from ending a newer link made on the same path meanwhile.
            if (!self || !self->linkOf(path, number)) return;
            self->endLink(path, Report::ToDelegate, error);
        });
    }

    // --- Connections ---------------------------------------------------------------------------

    void connect(const std::shared_ptr<CentralShared>& central,
                 const std::shared_ptr<PeripheralShared>& peripheral) {
        if (currentPower() != ManagerState::PoweredOn) {
            kit::log("kit::ble: connection refused, Bluetooth is not powered on");
            return;
        }
        // Only the central that the peripheral belongs to may connect it, and only while attached.
        if (!attached(central) || peripheral->central.lock() != central) return;
        const std::string path = peripheral->identifier;
        {
            std::lock_guard lock(peripheral->mutex);
            // A peripheral that is already connecting or connected is left as it is, without a
            // report.
            if (peripheral->state == PeripheralState::Connected ||
                peripheral->state == PeripheralState::Connecting) {
                return;
            }
        }
        // `owner` is the Peripheral the app holds; if it is gone there is nobody to report to.
        auto object = peripheral->owner.lock();
        if (!object) return;
        // Fails at once, with a report, when a link already holds the path, the device is not
        // below the chosen adapter, or BlueZ has not announced it.
        if (links.count(path) || !onAdapter(path) || !interfaceOf(tree, path, kDeviceInterface)) {
            const char* why = links.count(path) ? "The peripheral is connected to another central."
                                                : "The peripheral is not known to BlueZ.";
            central->post([object, why](CentralManager& manager) {
                if (auto delegate = manager.delegate()) {
                    delegate->centralManagerDidFailToConnectPeripheral(
                        manager, object, Error{Error::Code::ConnectionFailed, why});
                }
            });
            return;
        }
        // The number goes into both the peripheral and the link, so later steps can tell this
        // connection from an older one.
        const std::uint64_t number = nextNumber++;
        {
            std::lock_guard lock(peripheral->mutex);
            peripheral->state = PeripheralState::Connecting;
            peripheral->connection = number;
        }
        Link link;
        link.central = central;
        link.peripheral = peripheral;
        link.number = number;
        links.emplace(path, std::move(link));
        call(path, kDeviceInterface, "Connect", {}, Outcome::Kind::None,
             [path, number](State& self, Outcome& outcome) {
                 self.connectAnswered(path, number, outcome);
             });
    }

    Link* linkOf(const std::string& path, std::uint64_t number) {
        auto found = links.find(path);
        if (found == links.end() || found->second.number != number) return nullptr;
        return &found->second;
    }

    // Answers for links that were replaced, cancelled or already connected are ignored; a link
    // whose central, peripheral or app-held Peripheral is gone is dropped without a report.
    void connectAnswered(const std::string& path, std::uint64_t number, Outcome& outcome) {
        Link* link = linkOf(path, number);
        if (!link || link->connected) return;
        auto shared = link->peripheral.lock();
        auto central = link->central.lock();
        auto peripheral = shared ? shared->owner.lock() : nullptr;
        if (!shared || !central || !peripheral) {
            links.erase(path);
            return;
        }
        // AlreadyConnected counts as success.
        if (outcome.failed() && !outcome.failedWith("org.bluez.Error.AlreadyConnected")) {
            // An attempt that ran out of time is given up at BlueZ too.
            if (outcome.failedWith(kTimedOut)) fire(path, kDeviceInterface, "Disconnect");
            failAttempt(path, errorFrom(outcome, Error::Code::ConnectionFailed));
            return;
        }
        if (link->dropped) {
            failAttempt(path, Error{Error::Code::ConnectionFailed,
                                    "The connection dropped as it was made."});
            return;
        }
        link->connected = true;
        const auto* name = prop<std::string>(interfaceOf(tree, path, kDeviceInterface), "Name");
        {
            std::lock_guard lock(shared->mutex);
            shared->state = PeripheralState::Connected;
            if (name) shared->name = *name;
            // Each connection starts with no discovered services.
            shared->services.clear();
        }
        central->post([peripheral](CentralManager& manager) {
            if (auto delegate = manager.delegate()) {
                delegate->centralManagerDidConnectPeripheral(manager, peripheral);
            }
        });
    }

    // The link is erased first; nothing is reported when the central or peripheral is gone, when
    // markDisconnected does not accept this link's number, or when the app no longer holds the
    // Peripheral.
    void failAttempt(const std::string& path, Error error) {
        auto found = links.find(path);
        if (found == links.end()) return;
        auto shared = found->second.peripheral.lock();
        auto central = found->second.central.lock();
        const auto number = found->second.number;
        links.erase(found);
        if (!shared || !central) return;
        if (!shared->markDisconnected(number)) return;
        auto peripheral = shared->owner.lock();
        if (!peripheral) return;
        central->post([peripheral, error](CentralManager& manager) {
            if (auto delegate = manager.delegate()) {
                delegate->centralManagerDidFailToConnectPeripheral(manager, peripheral, error);
            }
        });
    }

    void cancelConnection(const std::shared_ptr<CentralShared>& central,
                          const std::shared_ptr<PeripheralShared>& peripheral) {
        if (peripheral->central.lock() != central) return;
        const std::string path = peripheral->identifier;
        auto found = links.find(path);
        // Only the link made for this very peripheral object is ended.
        if (found == links.end() || found->second.peripheral.lock() != peripheral) return;
        // An attempt ends with no report; a connection is reported ended at once. Either way
        // BlueZ is asked to let the device go.
        endLink(path, Report::ToDelegate, std::nullopt);
        fire(path, kDeviceInterface, "Disconnect");
    }

    // Ends `path`'s connection or attempt; only an established connection is reported.
    void endLink(const std::string& path, Report report, std::optional<Error> error) {
        auto found = links.find(path);
        if (found == links.end()) return;
        // The link is moved out and erased before anything is reported, so later steps already see
        // it ended.
        Link link = std::move(found->second);
        links.erase(found);
        auto shared = link.peripheral.lock();
        if (!shared) return;
        const auto previous = shared->markDisconnected(link.number);
        // An attempt, whose previous state was Connecting, and every silent end stop here.
        if (previous != PeripheralState::Connected || report != Report::ToDelegate) return;
        auto central = link.central.lock();
        auto peripheral = shared->owner.lock();
        if (!central || !peripheral) return;
        central->post([peripheral, error](CentralManager& manager) {
            if (auto delegate = manager.delegate()) {
                delegate->centralManagerDidDisconnectPeripheral(manager, peripheral, error);
            }
        });
    }

    // The link of `path` numbered `number` while it is connected and not seen to drop: the one
    // that takes requests and their answers.
    Link* liveLink(const std::string& path, std::uint64_t number) {
        Link* link = linkOf(path, number);
        return link && link->connected && !link->dropping ? link : nullptr;
    }

    // The connected link of `peripheral`, if its connection is the one under way.
    Link* connectedLink(const std::shared_ptr<PeripheralShared>& peripheral) {
        // 0 from connectedNumber means no connection; the number must also match the link now held
        // for the path.
        const auto number = peripheral->connectedNumber();
        return number == 0 ? nullptr : liveLink(peripheral->identifier, number);
    }

    using PeripheralReport =
        std::function<void(const std::shared_ptr<Peripheral>&, PeripheralDelegate*)>;

    // Reports go through the central's post, and the peripheral's delegate is fetched when the
    // report runs, so a delegate set in between receives it; the report gets null when none is
    // set.
    void reportTo(const Link& link, PeripheralReport report) {
        auto shared = link.peripheral.lock();
        auto central = link.central.lock();
        auto peripheral = shared ? shared->owner.lock() : nullptr;
        if (!central || !peripheral) return;
        central->post([peripheral, report = std::move(report)](CentralManager&) {
            auto delegate = peripheral->delegate();
            report(peripheral, delegate.get());
        });
    }

    // --- GATT ----------------------------------------------------------------------------------

    void discoverServices(const std::shared_ptr<PeripheralShared>& peripheral,
                          std::vector<UUID> uuids) {
        // When BlueZ has already resolved the services the answer comes at once; otherwise the
        // request waits in link->waiting under its own id until ServicesResolved or the time-out.
        Link* link = connectedLink(peripheral);
        if (!link) return;
        const std::string path = peripheral->identifier;
        const auto* resolved =
            prop<bool>(interfaceOf(tree, path, kDeviceInterface), "ServicesResolved");
        if (resolved && *resolved) {
            finishServices(path, *link, uuids);
            return;
        }
        const std::uint64_t id = nextNumber++;
        link->waiting.emplace(id, std::move(uuids));
        queue->asyncAfter(options.timeout, [weak = weak_from_this(), path, number = link->number,
                                            id] {
            auto self = weak.lock();
            if (!self) return;
            Link* link = self->linkOf(path, number);
            // erase answering 0 means servicesResolved has already answered this request; a
            // dropping link gets no report.
            if (!link || link->waiting.erase(id) == 0 || link->dropping) return;
            self->reportTo(*link, [](const auto& peripheral, PeripheralDelegate* delegate) {
                if (delegate) {
                    delegate->peripheralDidDiscoverServices(
                        peripheral, Error{Error::Code::ConnectionTimeout,
                                          "BlueZ did not resolve the services in time."});
                }
            });
        });
    }

    // Every waiting discovery is answered at once, each with its own UUID filter.
    void servicesResolved(const std::string& path) {
        auto found = links.find(path);
        if (found == links.end() || !found->second.connected) return;
        auto waiting = std::move(found->second.waiting);
        // clear() leaves the map surely empty after the move, so requests made later wait afresh.
        found->second.waiting.clear();
        for (const auto& [id, uuids] : waiting) finishServices(path, found->second, uuids);
    }

    // Looks only in the mirrored tree for service objects below the device with a wanted UUID; a
    // Device property naming another path excludes a service, a missing one does not.
    void finishServices(const std::string& path, Link& link, const std::vector<UUID>& uuids) {
        auto shared = link.peripheral.lock();
        auto peripheral = shared ? shared->owner.lock() : nullptr;
        if (!peripheral) return;
        std::vector<std::pair<UUID, std::string>> found;
        for (const auto& [objectPath, interfaces] : tree) {
            if (!isBelow(objectPath, path)) continue;
            auto service = interfaces.find(kGattServiceInterface);
            if (service == interfaces.end()) continue;
            const auto* device = prop<std::string>(&service->second, "Device");
            if (device && *device != path) continue;
            const auto* text = prop<std::string>(&service->second, "UUID");
            auto uuid = text ? UUID::fromString(*text) : std::nullopt;
            if (uuid && wants(uuids, *uuid)) found.emplace_back(*uuid, objectPath);
        }
        {
            // Services found before keep their objects; a discovery only adds.
            std::lock_guard lock(shared->mutex);
            for (const auto& [uuid, objectPath] : found) {
                bool known = false;
                for (const auto& [weak, knownPath] : link.services) {
                    // A path counts as known only while the app still holds its Service object; an
                    // expired one is made again.
                    if (knownPath == objectPath && weak.lock()) known = true;
                }
                if (known) continue;
                auto service = std::make_shared<Service>(uuid, peripheral);
                shared->services.push_back(service);
                link.services.emplace_back(service, objectPath);
            }
        }
        // Success is reported even when no service matched.
        reportTo(link, [](const auto& peripheral, PeripheralDelegate* delegate) {
            if (delegate) delegate->peripheralDidDiscoverServices(peripheral, std::nullopt);
        });
    }

    // Starts from the service's current characteristics and appends only new ones, so a repeated
    // discovery keeps the objects the app holds; nothing is asked of BlueZ.
    void discoverCharacteristics(const std::shared_ptr<PeripheralShared>& peripheral,
                                 std::vector<UUID> uuids,
                                 const std::shared_ptr<Service>& service) {
        Link* link = connectedLink(peripheral);
        if (!link) return;
        // A service not made by this link's discovery is ignored without a report.
        const std::string servicePath = Link::pathIn(link->services, service.get());
        if (servicePath.empty()) return;
        auto characteristics = service->characteristics();
        for (const auto& [objectPath, interfaces] : tree) {
            if (!isBelow(objectPath, servicePath)) continue;
            auto found = interfaces.find(kGattCharacteristicInterface);
            if (found == interfaces.end()) continue;
            const auto& props = found->second;
            const auto* owner = prop<std::string>(&props, "Service");
            if (owner && *owner != servicePath) continue;
            const auto* text = prop<std::string>(&props, "UUID");
            auto uuid = text ? UUID::fromString(*text) : std::nullopt;
            // characteristicAt skips paths this link already made a Characteristic for.
            if (!uuid || !wants(uuids, *uuid) || link->characteristicAt(objectPath)) continue;
            auto characteristic = std::make_shared<Characteristic>(
                *uuid, propertiesFrom(prop<std::vector<std::string>>(&props, "Flags")), service);
            characteristics.push_back(characteristic);
            link->characteristics.emplace_back(characteristic, objectPath);
        }
        service->setCharacteristics(std::move(characteristics));
        reportTo(*link, [service](const auto& peripheral, PeripheralDelegate* delegate) {
            if (delegate) {
                delegate->peripheralDidDiscoverCharacteristics(peripheral, service, std::nullopt);
            }
        });
    }

    void setNotifyValue(const std::shared_ptr<PeripheralShared>& peripheral, bool enabled,
                        const std::shared_ptr<Characteristic>& characteristic) {
        Link* link = connectedLink(peripheral);
        if (!link) return;
        const std::string path = Link::pathIn(link->characteristics, characteristic.get());
        if (path.empty()) return;
        // A characteristic without Notify gets a NotPermitted report at once, and nothing is sent
        // to BlueZ.
        if (!contains(characteristic->properties(), CharacteristicProperty::Notify)) {
            reportTo(*link, [characteristic](const auto& peripheral, PeripheralDelegate* delegate) {
                if (delegate) {
                    delegate->peripheralDidUpdateNotificationState(
                        peripheral, characteristic,
                        Error{Error::Code::NotPermitted, "The characteristic does not notify."});
                }
            });
            return;
        }
        call(path, kGattCharacteristicInterface, enabled ? "StartNotify" : "StopNotify", {},
             Outcome::Kind::None,
             [device = peripheral->identifier, number = link->number, enabled,
              weak = std::weak_ptr(characteristic)](State& self, Outcome& outcome) {
                 // The link is looked up again on the answer, since it may have ended or begun to
                 // drop meanwhile; then nothing is reported.
                 Link* link = self.liveLink(device, number);
                 auto characteristic = weak.lock();
                 if (!link || !characteristic) return;
                 std::optional<Error> error;
                 if (outcome.failed()) {
                     error = errorFrom(outcome, Error::Code::Unknown);
                 } else {
                     // The notifying state changes only on success; notifyValue passes changes on
                     // only while it is set.
                     characteristic->setNotifying(enabled);
                 }
                 self.reportTo(*link, [characteristic, error](const auto& peripheral,
                                                              PeripheralDelegate* delegate) {
                     if (delegate) {
                         delegate->peripheralDidUpdateNotificationState(peripheral,
                                                                        characteristic, error);
                     }
                 });
             });
    }

    // Finds the live link whose device path lies above the characteristic's, as
    // ".../dev_A/service1/char2" lies below ".../dev_A".
    Link* linkHolding(const std::string& characteristicPath) {
        for (auto& [path, link] : links) {
            if (link.connected && !link.dropping && isBelow(characteristicPath, path)) {
                return &link;
            }
        }
        return nullptr;
    }

    void valueChanged(const std::string& path, const Bytes& value) {
        Link* link = linkHolding(path);
        if (!link) return;
        // An over-long value is dropped with only a log line.
        if (value.size() > kMaxValueLength) {
            kit::logf("kit::ble: a value of %zu bytes from %s is longer than an attribute; dropped",
                      value.size(), path.c_str());
            return;
        }
        // BlueZ also shows the answer of a read as a change of Value; while a read is under way
        // the changes wait, so that the read's own is told once, as the read's answer.
        auto reads = link->reads.find(path);
        if (reads != link->reads.end() && reads->second.pending > 0) {
            reads->second.seen.push_back(value);
            return;
        }
        notifyValue(*link, path, value);
    }

    // Changes of a characteristic the app has not discovered, or is not notifying, are not
    // reported.
    void notifyValue(const Link& link, const std::string& path, const Bytes& value) {
        auto characteristic = link.characteristicAt(path);
        if (!characteristic || !characteristic->isNotifying()) return;
        reportTo(link, [characteristic, value](const auto& peripheral, PeripheralDelegate* delegate) {
            // The value is set as the report is delivered, like readAnswered's, so each report
            // shows its own value.
            characteristic->setValue(value);
            if (delegate) delegate->peripheralDidUpdateValue(peripheral, characteristic, std::nullopt);
        });
    }

    void readValue(const std::shared_ptr<PeripheralShared>& peripheral,
                   const std::shared_ptr<Characteristic>& characteristic) {
        Link* link = connectedLink(peripheral);
        if (!link) return;
        const std::string path = Link::pathIn(link->characteristics, characteristic.get());
        if (path.empty()) return;
        // A characteristic without Read gets a NotPermitted report at once, and nothing is sent to
        // BlueZ.
        if (!contains(characteristic->properties(), CharacteristicProperty::Read)) {
            reportTo(*link, [characteristic](const auto& peripheral, PeripheralDelegate* delegate) {
                if (delegate) {
                    delegate->peripheralDidUpdateValue(
                        peripheral, characteristic,
                        Error{Error::Code::NotPermitted, "The characteristic cannot be read."});
                }
            });
            return;
        }
        // Counted before the call, so changes seen before the answer are held back in `seen`.
        ++link->reads[path].pending;
        // The empty dict is ReadValue's options argument.
        call(path, kGattCharacteristicInterface, "ReadValue",
             [](sdbus::MethodCall& message) { message << std::map<std::string, sdbus::Variant>{}; },
             Outcome::Kind::Bytes,
             [device = peripheral->identifier, number = link->number, path,
              weak = std::weak_ptr(characteristic)](State& self, Outcome& outcome) {
                 Link* link = self.liveLink(device, number);
                 auto characteristic = weak.lock();
                 if (!link || !characteristic) return;
                 self.readAnswered(*link, path, characteristic, outcome);
             });
    }

    // The changes held during the read are released as notifications, except one equal to the
    // read's value, which is taken for the read itself; with seen [A, B] and an answer of B, A is
    // reported as a change first and B only as the read's answer.
    void readAnswered(Link& link, const std::string& path,
                      const std::shared_ptr<Characteristic>& characteristic, Outcome& outcome) {
        std::optional<Error> error;
        if (outcome.failed()) {
            error = errorFrom(outcome, Error::Code::Unknown);
        } else if (outcome.bytes.size() > kMaxValueLength) {
            error = Error{Error::Code::Unknown, "The value is longer than an attribute can be."};
        }
        std::vector<Bytes> seen;
        auto reads = link.reads.find(path);
        if (reads != link.reads.end()) {
            seen = std::move(reads->second.seen);
            // With another read still pending, its held changes start empty again.
            if (--reads->second.pending <= 0) {
                link.reads.erase(reads);
            } else {
                reads->second.seen.clear();
            }
        }
        // On failure nothing is taken as the echo, so every held change is reported.
        if (!error) {
            auto echo = std::find(seen.begin(), seen.end(), outcome.bytes);
            if (echo != seen.end()) seen.erase(echo);
        }
        for (const auto& value : seen) notifyValue(link, path, value);
        reportTo(link, [characteristic, error, value = std::move(outcome.bytes)](
                           const auto& peripheral, PeripheralDelegate* delegate) {
            // The value is set as the report is delivered, so that each report shows its own.
            if (!error) characteristic->setValue(value);
            if (delegate) delegate->peripheralDidUpdateValue(peripheral, characteristic, error);
        });
    }

    void writeValue(const std::shared_ptr<PeripheralShared>& peripheral, Bytes data,
                    const std::shared_ptr<Characteristic>& characteristic) {
        Link* link = connectedLink(peripheral);
        if (!link) return;
        const std::string path = Link::pathIn(link->characteristics, characteristic.get());
        if (path.empty()) return;
        call(path, kGattCharacteristicInterface, "WriteValue",
             [data = std::move(data)](sdbus::MethodCall& message) {
                 std::map<std::string, sdbus::Variant> options;
                 // "command" is BlueZ's write-without-response type.
                 options.emplace("type", sdbus::Variant(std::string("command")));
                 message << data << options;
             },
             Outcome::Kind::None, [path](State&, Outcome& outcome) {
                 // A write without response is told to nobody; the log keeps its failure.
                 if (outcome.failed()) {
                     kit::logf("kit::ble: a write to %s failed: %s", path.c_str(),
                               errorFrom(outcome, Error::Code::Unknown).message.c_str());
                 }
             });
    }
};

// Uses the default Options.
std::shared_ptr<BlueZBackend> BlueZBackend::create(std::shared_ptr<kit::dbus::Bus> bus) {
    return create(std::move(bus), Options{});
}

std::shared_ptr<BlueZBackend> BlueZBackend::create(std::shared_ptr<kit::dbus::Bus> bus,
                                                   Options options) {
    std::shared_ptr<BlueZBackend> backend(new BlueZBackend());
    auto& state = backend->state_;
    // Options and bus are set before any work is posted, so the queue's first task sees them.
    state->options = options;
    state->bus = std::move(bus);
    // The subscription to BlueZ's signals comes first, so that no change is missed between it
    // and the first reading of BlueZ's objects. It waits for the bus's answer, so it is made on
    // the backend's queue, never on the caller's thread.
    state->post([](State& self) {
        // Subscribing runs before start, so the owner question and the object read come after the
        // match rules are in.
        if (self.bus) self.subscribe();
        self.start();
    });
    return backend;
}

// Only State is made here, with its queue and inbox; nothing runs until create posts the start.
BlueZBackend::BlueZBackend() : state_(std::make_shared<State>()) {}

// Releasing state_ runs ~State once no running task holds it.
BlueZBackend::~BlueZBackend() = default;

// Answers from the mirror under stateMutex without waiting for the queue, so it may lag work still
// queued.
ManagerState BlueZBackend::state() const { return state_->currentPower(); }

// "none" shows as an empty path, as does the time before any adapter was chosen.
std::string BlueZBackend::adapterPath() const {
    std::lock_guard lock(state_->stateMutex);
    return state_->adapterShown == "none" ? std::string() : state_->adapterShown;
}

// Each public step only posts to State's queue, so steps run in the order called and their
// outcomes arrive later through the delegates.
void BlueZBackend::attach(const std::shared_ptr<CentralShared>& central) {
    state_->post([central](State& self) { self.attach(central); });
}

void BlueZBackend::detach(const std::shared_ptr<CentralShared>& central) {
    state_->post([central](State& self) { self.detach(central); });
}

void BlueZBackend::scan(const std::shared_ptr<CentralShared>& central, std::vector<UUID> services,
                        ScanDuplicates duplicates) {
    // mutable lets the captured list be moved into the step instead of copied.
    state_->post([central, services = std::move(services), duplicates](State& self) mutable {
        self.scan(central, std::move(services), duplicates);
    });
}

void BlueZBackend::stopScan(const std::shared_ptr<CentralShared>& central) {
    state_->post([central](State& self) { self.stopScan(central); });
}

void BlueZBackend::connect(const std::shared_ptr<CentralShared>& central,
                           const std::shared_ptr<PeripheralShared>& peripheral) {
    state_->post([central, peripheral](State& self) { self.connect(central, peripheral); });
}

void BlueZBackend::cancelConnection(const std::shared_ptr<CentralShared>& central,
                                    const std::shared_ptr<PeripheralShared>& peripheral) {
    state_->post([central, peripheral](State& self) { self.cancelConnection(central, peripheral); });
}

void BlueZBackend::discoverServices(const std::shared_ptr<PeripheralShared>& peripheral,
                                    std::vector<UUID> uuids) {
    state_->post([peripheral, uuids = std::move(uuids)](State& self) mutable {
        self.discoverServices(peripheral, std::move(uuids));
    });
}

void BlueZBackend::discoverCharacteristics(const std::shared_ptr<PeripheralShared>& peripheral,
                                           std::vector<UUID> uuids,
                                           const std::shared_ptr<Service>& service) {
    state_->post([peripheral, uuids = std::move(uuids), service](State& self) mutable {
        self.discoverCharacteristics(peripheral, std::move(uuids), service);
    });
}

void BlueZBackend::setNotifyValue(const std::shared_ptr<PeripheralShared>& peripheral,
                                  bool enabled,
                                  const std::shared_ptr<Characteristic>& characteristic) {
    state_->post([peripheral, enabled, characteristic](State& self) {
        self.setNotifyValue(peripheral, enabled, characteristic);
    });
}

void BlueZBackend::readValue(const std::shared_ptr<PeripheralShared>& peripheral,
                             const std::shared_ptr<Characteristic>& characteristic) {
    state_->post([peripheral, characteristic](State& self) { self.readValue(peripheral, characteristic); });
}

void BlueZBackend::writeValue(const std::shared_ptr<PeripheralShared>& peripheral, Bytes data,
                              const std::shared_ptr<Characteristic>& characteristic,
                              WriteType /*type*/) {
    // The length is checked on the caller's thread, before posting; an over-long write is dropped
    // with a log line and no report.
    if (data.size() > kMaxValueLength) {
        kit::logf("kit::ble: a write of %zu bytes is longer than an attribute; dropped",
                  data.size());
        return;
    }
    state_->post([peripheral, data = std::move(data), characteristic](State& self) mutable {
        self.writeValue(peripheral, std::move(data), characteristic);
    });
}

}  // namespace kit::ble
