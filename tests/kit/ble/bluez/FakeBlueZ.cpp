/*
 * Implements a scriptable BlueZ look-alike on a D-Bus connection. The constructor takes the bus
 * name and serves an object manager at "/". add() stores an object's properties in tree_ and
 * serves them, with BlueZ's methods for each interface; change() and remove() update tree_ and
 * emit the matching signals. Property getters read tree_ under mutex_ at call time, so a stored
 * change is what the next Get returns. Every incoming method call goes through answer(), which
 * records a line in calls_, uses up any answer scripted by failNext(), and otherwise applies
 * BlueZ's default side effects.
 */
#include "tests/kit/ble/bluez/FakeBlueZ.h"

#include <cstdio>
#include <sstream>

#include "kit/dbus/Bus.h"

namespace kit::ble::test {

namespace {

constexpr const char* kAdapter1 = "org.bluez.Adapter1";
constexpr const char* kDevice1 = "org.bluez.Device1";
constexpr const char* kService1 = "org.bluez.GattService1";
constexpr const char* kCharacteristic1 = "org.bluez.GattCharacteristic1";

// Wraps whichever alternative the Value holds in an sdbus Variant, so its D-Bus type follows the
// C++ type held: an int16_t becomes "n" and a string becomes "s".
sdbus::Variant toVariant(const FakeBlueZ::Value& value) {
    return std::visit([](const auto& held) { return sdbus::Variant(held); }, value);
}

std::map<std::string, sdbus::Variant> toVariants(const FakeBlueZ::Props& props) {
    std::map<std::string, sdbus::Variant> result;
    for (const auto& [name, value] : props) result.emplace(name, toVariant(value));
    return result;
}

// Builds the a{sa{sv}} payload of InterfacesAdded, mapping each interface name to its property
// map.
std::map<std::string, std::map<std::string, sdbus::Variant>> toVariants(
    const FakeBlueZ::Interfaces& interfaces) {
    std::map<std::string, std::map<std::string, sdbus::Variant>> result;
    for (const auto& [name, props] : interfaces) result.emplace(name, toVariants(props));
    return result;
}

}  // namespace

FakeBlueZ::FakeBlueZ(const std::string& address, const std::string& name) {
    // Without a connection ready_ stays false, and later add, remove and signal calls return
    // early.
    bus_ = kit::dbus::Bus::openAddress(address);
    if (!bus_) return;
    try {
        // Any sdbus::Error from taking the name or creating the root object is caught below and
        // logged, and ready_ stays false.
        bus_->connection().requestName(name);
        // The bus library answers GetManagedObjects itself, from the objects served below "/".
        root_ = sdbus::createObject(bus_->connection(), "/");
        root_->addObjectManager();
        ready_ = true;
    } catch (const sdbus::Error& error) {
        std::fprintf(stderr, "FakeBlueZ: %s\n", error.what());
        ready_ = false;
    }
}

FakeBlueZ::~FakeBlueZ() {
    // Served objects and held calls are moved out under the lock and destroyed after it is
    // released, because getters and answer() lock mutex_ on the bus thread.
    std::map<std::string, std::unique_ptr<sdbus::IObject>> objects;
    std::vector<sdbus::MethodCall> held;
    {
        std::lock_guard lock(mutex_);
        objects.swap(objects_);
        held.swap(held_);
    }
    objects.clear();
    root_.reset();
    held.clear();
    // The bus goes last, so every object and held call is released while its connection still
    // exists.
    bus_.reset();
}

// Returns the D-Bus signature of the held alternative, such as "b" for bool or "ay" for a byte
// vector. Each property is registered with the signature of the value it was first given.
std::string FakeBlueZ::signatureOf(const Value& value) {
    return std::visit([](const auto& held) { return sdbus::Variant(held).peekValueType(); }, value);
}

// Serves the object's properties (their types as first given) and BlueZ's methods of its
// interfaces.
void FakeBlueZ::serve(const std::string& path, const Interfaces& interfaces) {
    {
        std::lock_guard lock(mutex_);
        // An already served path keeps its first registration. Re-adding only replaces values in
        // tree_, so new interfaces or properties on that path are not served.
        if (objects_.count(path)) return;
    }
    // The object is built and registered outside the lock, and it enters objects_ only after
    // finishRegistration().
    auto object = sdbus::createObject(bus_->connection(), path);
    for (const auto& [interface, props] : interfaces) {
        for (const auto& [name, value] : props) {
            object->registerProperty(
                interface, name, signatureOf(value),
                [this, path, interface = interface, name = name](sdbus::PropertyGetReply& reply) {
                    Value current;
                    {
                        std::lock_guard lock(mutex_);
                        // The reply carries whatever tree_ holds now, so a later change() to a
                        // value of another type is served as that type.
                        current = tree_[path][interface][name];
                    }
                    std::visit([&](const auto& held) { reply << held; }, current);
                });
        }
        // Registers one BlueZ method on the current interface. Each handler forwards the call to
        // answer() with this object's path and interface.
        auto method = [&, interface = interface](const char* name, const char* in, const char* out) {
            object->registerMethod(interface, name, in, out,
                                   [this, path, interface](sdbus::MethodCall call) {
                                       answer(path, interface, std::move(call));
                                   });
        };
        // Only these three interfaces get methods; GattService1 and any other interface serve
        // properties alone.
        if (interface == kAdapter1) {
            method("StartDiscovery", "", "");
            method("StopDiscovery", "", "");
            method("SetDiscoveryFilter", "a{sv}", "");
            method("RemoveDevice", "o", "");
        } else if (interface == kDevice1) {
            method("Connect", "", "");
            method("Disconnect", "", "");
        } else if (interface == kCharacteristic1) {
            method("ReadValue", "a{sv}", "ay");
            method("WriteValue", "aya{sv}", "");
            method("StartNotify", "", "");
            method("StopNotify", "", "");
        }
    }
    object->finishRegistration();
    std::lock_guard lock(mutex_);
    objects_.emplace(path, std::move(object));
}

void FakeBlueZ::add(const std::string& path, const Interfaces& interfaces, bool announce) {
    if (!ready_) return;
    {
        std::lock_guard lock(mutex_);
        // Replaces each given interface's property map whole. Interfaces of the path that are not
        // named here keep their values.
        for (const auto& [name, props] : interfaces) tree_[path][name] = props;
    }
    // Properties are stored before serving, so a Get that arrives right after registration already
    // finds them.
    serve(path, interfaces);
    if (!announce) return;
    auto signal = root_->createSignal("org.freedesktop.DBus.ObjectManager", "InterfacesAdded");
    // InterfacesAdded carries the interfaces and properties exactly as passed in this call, not
    // merged with tree_.
    signal << sdbus::ObjectPath(path) << toVariants(interfaces);
    root_->emitSignal(signal);
}

void FakeBlueZ::remove(const std::string& path) {
    if (!ready_) return;
    std::vector<std::string> names;
    std::unique_ptr<sdbus::IObject> object;
    {
        std::lock_guard lock(mutex_);
        auto found = tree_.find(path);
        // An unknown path changes nothing and sends no signal.
        if (found == tree_.end()) return;
        for (const auto& [name, props] : found->second) names.push_back(name);
        tree_.erase(found);
        auto served = objects_.find(path);
        if (served != objects_.end()) {
            object = std::move(served->second);
            objects_.erase(served);
        }
    }
    // The object is unregistered before InterfacesRemoved goes out, so a client that reacts to the
    // signal can no longer reach it.
    object.reset();
    auto signal = root_->createSignal("org.freedesktop.DBus.ObjectManager", "InterfacesRemoved");
    // The names come from tree_, so they include every interface the path had, even ones re-added
    // after it was first served.
    signal << sdbus::ObjectPath(path) << names;
    root_->emitSignal(signal);
}

void FakeBlueZ::change(const std::string& path, const std::string& interface,
                       const Props& changed) {
    {
        std::lock_guard lock(mutex_);
        // Only the named properties are overwritten or added, and the path and interface are
        // created in tree_ if absent. This runs even when not ready; only the signal is skipped
        // then.
        for (const auto& [name, value] : changed) tree_[path][interface][name] = value;
    }
    emitChanged(path, interface, changed);
}

void FakeBlueZ::signalOnly(const std::string& path, const std::string& interface,
                           const Props& changed) {
    emitChanged(path, interface, changed);
}

void FakeBlueZ::emitChanged(const std::string& path, const std::string& interface,
                            const Props& changed) {
    if (!ready_) return;
    // An object of its own for the signal: the served one may not exist (a stranger's signal).
    auto sender = sdbus::createObject(bus_->connection(), path);
    auto signal = sender->createSignal("org.freedesktop.DBus.Properties", "PropertiesChanged");
    // The PropertiesChanged body holds the interface name, the changed properties as a{sv}, and an
    // empty list of invalidated properties.
    signal << interface << toVariants(changed) << std::vector<std::string>{};
    sender->emitSignal(signal);
}

void FakeBlueZ::failNext(const std::string& member, const std::string& errorName) {
    std::lock_guard lock(mutex_);
    // One scripted answer is kept per member: a second failNext for the same member replaces the
    // first, and answer() erases it once used.
    scripted_[member] = errorName;
}

std::vector<std::string> FakeBlueZ::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> FakeBlueZ::takeCalls() {
    std::lock_guard lock(mutex_);
    // Returns the record and leaves it empty, so the next takeCalls() returns only calls made
    // after this one.
    return std::exchange(calls_, {});
}

void FakeBlueZ::record(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
}

// On the fake's bus thread.
void FakeBlueZ::answer(const std::string& path, const std::string& interface,
                       sdbus::MethodCall call) {
    const std::string member = call.getMemberName();
    std::ostringstream line;
    line << member;
    // The root's path is left out of the line; every other object's path follows the member name.
    if (path != "/") line << " " << path;
    if (member == "WriteValue") {
        std::vector<std::uint8_t> data;
        std::map<std::string, sdbus::Variant> options;
        call >> data >> options;
        // The bytes are printed as raw text, and option values that are not strings print as "?".
        line << " " << std::string(data.begin(), data.end());
        for (const auto& [name, value] : options) {
            line << " " << name << "="
                 << (value.containsValueOfType<std::string>() ? value.get<std::string>() : "?");
        }
    } else if (member == "SetDiscoveryFilter") {
        std::map<std::string, sdbus::Variant> options;
        call >> options;
        for (const auto& [name, value] : options) {
            line << " " << name << "=";
            // String arrays are joined with no separator, so two UUIDs print run together. A bool
            // prints as 1 or 0, and any other type prints nothing after "=".
            if (value.containsValueOfType<std::vector<std::string>>()) {
                for (const auto& text : value.get<std::vector<std::string>>()) line << text;
            } else if (value.containsValueOfType<std::string>()) {
                line << value.get<std::string>();
            } else if (value.containsValueOfType<bool>()) {
                line << value.get<bool>();
            }
        }
    }
    std::optional<std::string> scripted;
    {
        std::lock_guard lock(mutex_);
        // The call is recorded before any scripted answer is applied, so failed and held calls
        // also appear in calls().
        calls_.push_back(line.str());
        auto found = scripted_.find(member);
        if (found != scripted_.end()) {
            scripted = found->second;
            scripted_.erase(found);
        }
    }
    // An empty error name parks the call in held_ unanswered until the destructor drops it. Any
    // other name answers with that D-Bus error and skips every default side effect.
    if (scripted) {
        if (scripted->empty()) {
            std::lock_guard lock(mutex_);
            held_.push_back(std::move(call));
        } else {
            call.createErrorReply(sdbus::Error(*scripted, "Scripted failure")).send();
        }
        return;
    }
    // change() locks mutex_ itself, which is why the scripted lookup released the lock before this
    // point.
    if (member == "Connect") {
        change(path, kDevice1, {{"Connected", true}});
        call.createReply().send();
    } else if (member == "Disconnect") {
        call.createReply().send();
        change(path, kDevice1, {{"Connected", false}, {"ServicesResolved", false}});
    } else if (member == "StartNotify" || member == "StopNotify") {
        call.createReply().send();
        change(path, interface, {{"Notifying", member == "StartNotify"}});
    } else if (member == "ReadValue") {
        std::vector<std::uint8_t> value;
        {
            std::lock_guard lock(mutex_);
            // operator[] creates empty entries for an unknown path or interface. A missing Value,
            // or one that is not bytes, is read as empty bytes.
            auto& props = tree_[path][interface];
            auto found = props.find("Value");
            if (found != props.end()) {
                if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&found->second)) {
                    value = *bytes;
                }
            }
        }
        // BlueZ keeps the value it read as the characteristic's Value, and says so before it
        // answers the read.
        change(path, interface, {{"Value", value}});
        auto reply = call.createReply();
        reply << value;
        reply.send();
    } else {
        call.createReply().send();
    }
}

void FakeBlueZ::addAdapter(bool powered) {
    // Discovering starts false, and answer() never sets it, even for StartDiscovery.
    add(kAdapter, {{kAdapter1,
                    {{"Address", std::string("00:11:22:33:44:55")},
                     {"Powered", powered},
                     {"Discovering", false}}}});
}

void FakeBlueZ::addDevice(const std::string& path, const std::optional<std::string>& name,
                          std::vector<std::string> uuids, std::int16_t rssi) {
    // Every device gets this same Address, whatever its path.
    Props props{{"Address", std::string("AA:BB:CC:DD:EE:01")},
                {"Adapter", sdbus::ObjectPath(kAdapter)},
                {"UUIDs", std::move(uuids)},
                {"RSSI", rssi},
                {"Connected", false},
                {"ServicesResolved", false}};
    // Without a name, the Name property is left out entirely rather than served empty.
    if (name) props.emplace("Name", *name);
    add(path, {{kDevice1, props}});
}

void FakeBlueZ::resolveServices() {
    add(kService, {{kService1,
                    {{"UUID", std::string("0000ffe0-0000-1000-8000-00805f9b34fb")},
                     {"Primary", true},
                     {"Device", sdbus::ObjectPath(kDevice)}}}});
    add(kCharacteristic,
        {{kCharacteristic1,
          {{"UUID", std::string("0000ffe1-0000-1000-8000-00805f9b34fb")},
           {"Service", sdbus::ObjectPath(kService)},
           {"Value", std::vector<std::uint8_t>{}},
           {"Notifying", false},
           {"Flags", std::vector<std::string>{"read", "write-without-response", "notify"}}}}});
    // The service and characteristic are already served and announced when ServicesResolved turns
    // true.
    change(kDevice, kDevice1, {{"ServicesResolved", true}});
}

}  // namespace kit::ble::test
