/*
 * Serves the org.bluez name on a D-Bus bus the way the BlueZ daemon does, backed by a simulated
 * radio: an adapter object, device objects for what the radio's scan finds, and GATT service and
 * characteristic objects once a device connects. Calls arrive on the bus thread and are posted,
 * with their pending replies, to one queue. A CentralManager made with that queue drives the
 * radio, and its delegate callbacks answer the waiting replies. Property values live in a shared
 * Properties under a mutex, because the bus thread's getters read them while the queue writes them
 * and emits the change signals. The public BlueZStandIn methods also post to the queue, and
 * failNext and holdNext line up faults that take the next call of a member.
 */
#include "sim/bluez/BlueZStandIn.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "kit/ble/bluez/BlueZNames.h"
#include "kit/ble/CentralManager.h"
#include "kit/ble/Peripheral.h"
#include "kit/ble/simulated/SimulatedPeripheral.h"
#include "kit/ble/simulated/SimulatedRadio.h"
#include "kit/core/Log.h"
#include "kit/core/Queue.h"
#include "kit/dbus/Bus.h"

namespace sim {

namespace {

using kit::ble::Bytes;
using kit::ble::CharacteristicProperty;
using kit::ble::UUID;
using Options = std::map<std::string, sdbus::Variant>;
using namespace kit::ble::bluez;

// Served as the adapter's Address property whatever the radio is; device addresses come from
// deviceAddress instead.
constexpr const char* kAdapterAddress = "00:1A:7D:DA:71:13";
// The link's payload: the default ATT MTU of 23 less the 3 bytes of the write's header.
constexpr std::size_t kMaxWrite = 20;
// Handle of the first service path (".../service000a"). removeGatt resets the numbering here, so a
// device whose services come back in the same order gets the same paths after each reconnect.
constexpr std::uint16_t kFirstHandle = 0x000a;

// Every refusal carries a BlueZ error name: bluezError("NotReady", ...) becomes
// org.bluez.Error.NotReady, which a client tells apart by name.
sdbus::Error bluezError(const std::string& name, const std::string& message) {
    return sdbus::Error("org.bluez.Error." + name, message);
}

// Maps the characteristic's properties to the strings of the Flags property; properties other than
// these four add no flag.
std::vector<std::string> flagsOf(CharacteristicProperty properties) {
    std::vector<std::string> flags;
    if (kit::contains(properties, CharacteristicProperty::Read)) flags.emplace_back("read");
    if (kit::contains(properties, CharacteristicProperty::WriteWithoutResponse)) {
        flags.emplace_back("write-without-response");
    }
    if (kit::contains(properties, CharacteristicProperty::Write)) flags.emplace_back("write");
    if (kit::contains(properties, CharacteristicProperty::Notify)) flags.emplace_back("notify");
    return flags;
}

// A client's discovery filter, as SetDiscoveryFilter left it.
struct Filter {
    // Empty means every advertisement passes this client, as both wanted() and updateScan() read
    // it.
    std::vector<UUID> uuids;
    // Unset means no floor on signal strength; when set, advertisements weaker than it are dropped
    // for this client.
    std::optional<std::int16_t> rssi;
    // Only "bredr" changes anything: wanted() skips such a client, while "auto" and "le" both see
    // the radio's advertisements.
    std::string transport = "auto";
    // True by default, so a repeated advertisement signals RSSI again even when the value did not
    // change. Any discovering client with it set turns it on for every device (see updateScan).
    bool duplicateData = true;
};

// Reads a SetDiscoveryFilter dictionary; answers the error to return for a bad one.
std::optional<sdbus::Error> parseFilter(const Options& options, Filter& filter) {
    // Keys are checked one by one, and the first bad one returns its error with filter half
    // filled. setDiscoveryFilter then throws that filter away, so the client's previous filter
    // stays.
    try {
        for (const auto& [key, value] : options) {
            if (key == "UUIDs") {
                // A variant of the wrong type is refused before get<> is called on it.
                if (!value.containsValueOfType<std::vector<std::string>>()) {
                    return bluezError("InvalidArguments", "UUIDs must be an array of strings");
                }
                for (const auto& text : value.get<std::vector<std::string>>()) {
                    auto uuid = UUID::fromString(text);
                    // One UUID that does not parse refuses the whole filter.
                    if (!uuid) return bluezError("InvalidArguments", "Invalid UUID: " + text);
                    filter.uuids.push_back(*uuid);
                }
            } else if (key == "RSSI") {
                if (!value.containsValueOfType<std::int16_t>()) {
                    return bluezError("InvalidArguments", "RSSI must be int16");
                }
                filter.rssi = value.get<std::int16_t>();
            } else if (key == "Transport") {
                if (!value.containsValueOfType<std::string>()) {
                    return bluezError("InvalidArguments", "Transport must be a string");
                }
                filter.transport = value.get<std::string>();
                if (filter.transport != "auto" && filter.transport != "le" &&
                    filter.transport != "bredr") {
                    return bluezError("InvalidArguments", "Invalid transport");
                }
            } else if (key == "DuplicateData") {
                if (!value.containsValueOfType<bool>()) {
                    return bluezError("InvalidArguments", "DuplicateData must be a boolean");
                }
                filter.duplicateData = value.get<bool>();
            } else if (key == "Pathloss") {
                // Pathloss, Discoverable and Pattern are type-checked but not stored; the scan
                // ignores them.
                if (!value.containsValueOfType<std::uint16_t>()) {
                    return bluezError("InvalidArguments", "Pathloss must be uint16");
                }
            } else if (key == "Discoverable") {
                if (!value.containsValueOfType<bool>()) {
                    return bluezError("InvalidArguments", "Discoverable must be a boolean");
                }
            } else if (key == "Pattern") {
                if (!value.containsValueOfType<std::string>()) {
                    return bluezError("InvalidArguments", "Pattern must be a string");
                }
            } else {
                // An unknown key refuses the whole filter, even next to good keys.
                return bluezError("InvalidArguments", "Unknown filter key: " + key);
            }
        }
    } catch (const sdbus::Error& error) {
        // Anything sdbus throws while reading a variant becomes an InvalidArguments reply instead
        // of escaping into the queue.
        return bluezError("InvalidArguments", error.getMessage());
    }
    return std::nullopt;
}

}  // namespace

// The property values the bus thread reads (through the objects' getters) and the stand-in's
// queue writes. The mutex is held only to copy a value in or out: never while emitting.
struct Properties {
    // The bus-visible state of one device object, keyed by its object path. A getter whose path
    // has no entry reads a default-made value.
    struct Device {
        std::string address;
        std::optional<std::string> name;
        std::vector<std::string> uuids;
        std::int16_t rssi = 0;
        bool connected = false;
        bool servicesResolved = false;
    };
    // The service's UUID text and the path of the device it belongs to; publishGatt fills both.
    struct Service {
        std::string uuid;
        std::string device;
    };
    // value holds the last bytes read or notified. notifying turns true only once the radio has
    // confirmed a subscription.
    struct Characteristic {
        std::string uuid;
        std::string service;
        Bytes value;
        bool notifying = false;
        std::vector<std::string> flags;
    };

    // Guards every field of Properties. The maps are keyed by object path, so a getter needs only
    // the path it was built with.
    std::mutex mutex;
    bool powered = false;
    bool discovering = false;
    // Keyed by object path. An entry is erased only after its object has emitted
    // InterfacesRemoved, so a late getter reads a default value.
    std::map<std::string, Device> devices;
    std::map<std::string, Service> services;
    std::map<std::string, Characteristic> characteristics;

    // Answers reader's result for the entry at path, or T{} (an empty string, false, an empty
    // list) when there is none. The value is copied out under the lock.
    template <typename T, typename Map, typename Read>
    T read(const Map& map, const std::string& path, Read&& reader) {
        std::lock_guard lock(mutex);
        auto found = map.find(path);
        return found == map.end() ? T{} : reader(found->second);
    }
};

// Bus handlers hold only a weak pointer to this object and post their work to queue; the
// CentralManager is created with the same queue. enable_shared_from_this supplies those weak
// pointers to the handlers and the peripheral delegates.
struct BlueZStandIn::Impl : kit::ble::CentralManagerDelegate,
                            kit::ble::PeripheralDelegate,
                            std::enable_shared_from_this<BlueZStandIn::Impl> {
    // One published characteristic and the replies waiting on the radio for it.
    struct Characteristic {
        std::string path;
        std::shared_ptr<kit::ble::Characteristic> characteristic;
        std::unique_ptr<sdbus::IObject> object;
        // ReadValue replies in call order; each value or error from the radio answers the front
        // one.
        std::deque<sdbus::Result<std::vector<std::uint8_t>>> reads;
        // StartNotify replies waiting on one radio subscription; they are answered together when
        // the radio confirms or refuses it.
        std::vector<sdbus::Result<>> notifyStarts;
        // Unique bus names subscribed here. The radio subscription is dropped when the last one
        // leaves, through StopNotify or through its name leaving the bus.
        std::set<std::string> notifyClients;
        // True between asking the radio to subscribe and its answer, so a StartNotify arriving
        // meanwhile waits instead of asking again.
        bool enabling = false;
    };
    // One service object and its characteristics; their paths depend on the order in which the
    // radio reports them.
    struct Service {
        std::string path;
        std::shared_ptr<kit::ble::Service> service;
        std::unique_ptr<sdbus::IObject> object;
        std::vector<std::unique_ptr<Characteristic>> characteristics;
    };
    // Idle becomes Connecting on Connect, Connecting becomes Connected when the radio connects,
    // and any end of the link returns to Idle.
    enum class Link { Idle, Connecting, Connected };
    struct Device {
        std::string identifier;
        std::string path;
        std::shared_ptr<kit::ble::Peripheral> peripheral;
        std::unique_ptr<sdbus::IObject> object;
        // Whether the object carries a Name property; nameDevice rebuilds the object with one the
        // first time a name becomes known.
        bool nameProperty = false;
        Link link = Link::Idle;
        // The Connect reply, held until the radio connects or the attempt ends.
        std::optional<sdbus::Result<>> connect;
        // Disconnect replies, all answered together once the link is down.
        std::vector<sdbus::Result<>> disconnects;
        std::vector<std::unique_ptr<Service>> services;
        // Services whose characteristics are still being discovered; publishGatt runs when this
        // reaches zero.
        std::size_t characteristicsToFind = 0;
        // Next handle for numbering paths: each service takes one, each characteristic two.
        std::uint16_t nextHandle = kFirstHandle;
    };
    // One bus client, keyed by unique name. Its filter survives StopDiscovery and StartDiscovery,
    // and the entry is removed when the name leaves the bus.
    struct Client {
        Filter filter;
        bool discovering = false;
    };
    enum class Fault { Fail, Hold };
    struct PendingFault {
        Fault fault;
        std::string errorName;
    };

    std::shared_ptr<kit::dbus::Bus> bus;
    std::shared_ptr<kit::ble::SimulatedRadio> radio;
    std::shared_ptr<kit::Queue> queue;
    std::shared_ptr<Properties> properties = std::make_shared<Properties>();
    std::shared_ptr<kit::ble::CentralManager> central;

    // Everything below belongs to the queue.
    std::unique_ptr<sdbus::IObject> root;
    // Null while the adapter is absent; discovery calls then answer UnknownObject.
    std::unique_ptr<sdbus::IObject> adapter;
    // Watches NameOwnerChanged to learn when a client leaves the bus.
    std::unique_ptr<sdbus::IProxy> daemon;
    std::map<std::string, Device> devices;  // by identifier
    std::map<std::string, Client> clients;  // by unique bus name
    // Whether the central is scanning, as updateScan last left it. A power-on clears it so that
    // the next updateScan starts the scan again.
    bool scanning = false;
    // The UUIDs the running scan was started with; empty means all.
    std::vector<UUID> scanUUIDs;
    // Whether any discovering client wants RSSI signalled for repeated advertisements (see
    // Filter::duplicateData).
    bool duplicateData = false;
    // Calls held on purpose: answered by nobody, released with the stand-in.
    std::vector<std::shared_ptr<void>> held;

    // Guards faults only: failNext and holdNext write it from the caller's thread, and
    // takenByFault reads it on the queue.
    std::mutex faultMutex;
    // Per member name, the faults still to apply, oldest first; each one takes exactly one call.
    std::map<std::string, std::deque<PendingFault>> faults;

    // --- Calls from the bus thread -------------------------------------------------------------

    // Runs `work` on the queue with the stand-in, unless it is gone by then.
    template <typename Work>
    static void onQueue(const std::weak_ptr<Impl>& weak, const std::shared_ptr<kit::Queue>& queue,
                        Work&& work) {
        queue->async([weak, work = std::forward<Work>(work)]() mutable {
            if (auto self = weak.lock()) guarded([&] { work(*self); });
        });
    }

    // Runs `work`, logging what the bus refuses (a connection gone, a name taken) instead of
    // letting it escape into the queue.
    template <typename Work>
    static void guarded(Work&& work) {
        try {
            work();
        } catch (const sdbus::Error& error) {
            kit::logf("bluez stand-in: %s", error.getMessage().c_str());
        }
    }

    // Answers whether the call is taken by a fault set with failNext or holdNext.
    template <typename... Results>
    bool takenByFault(const std::string& member, sdbus::Result<Results...>& result) {
        // Copies the fault out and pops it under the lock, then applies it after the lock is
        // released.
        std::optional<PendingFault> fault;
        {
            std::lock_guard lock(faultMutex);
            auto found = faults.find(member);
            if (found == faults.end() || found->second.empty()) return false;
            fault = found->second.front();
            found->second.pop_front();
        }
        if (fault->fault == Fault::Fail) {
            // The error name is whatever failNext was given; failNext("Connect", name) makes the
            // next Connect fail with that name.
            result.returnError(sdbus::Error(fault->errorName, "Failed on purpose"));
        } else {
            // The reply is moved into held and never answered, so the client's call stays pending
            // until ~Impl clears held.
            held.push_back(std::make_shared<sdbus::Result<Results...>>(std::move(result)));
        }
        return true;
    }

    // A current message exists only while the bus thread is inside a handler, so handlers read the
    // sender before posting. Answers an empty name when there is no current message.
    static std::string senderOf(sdbus::IObject& object) {
        const auto* message = object.getCurrentlyProcessedMessage();
        return message ? message->getSender() : std::string();
    }

    // --- Start ---------------------------------------------------------------------------------

    void startOnBus() {
        // An object manager at the root lets clients list the adapter, device and GATT objects and
        // receive their InterfacesAdded and InterfacesRemoved signals.
        root = sdbus::createObject(bus->connection(), "/");
        root->addObjectManager();
        root->finishRegistration();

        daemon = sdbus::createProxy(bus->connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus");
        std::weak_ptr<Impl> weak = weak_from_this();
        daemon->uponSignal("NameOwnerChanged")
            .onInterface("org.freedesktop.DBus")
            .call([weak, queue = queue](const std::string& name, const std::string& /*old*/,
                                        const std::string& owner) {
                // Counts only a unique name (starting with ':') that lost its owner; well-known
                // names and names being acquired are ignored.
                if (name.empty() || name[0] != ':' || !owner.empty()) return;
                onQueue(weak, queue, [name](Impl& self) { self.clientGone(name); });
            });
        daemon->finishRegistration();
    }

    // --- The adapter ---------------------------------------------------------------------------

    void addAdapter() {
        // Does nothing when the adapter already exists, so setAdapterPresent(true) twice adds one
        // object.
        if (adapter) return;
        std::weak_ptr<Impl> weak = weak_from_this();
        auto object = sdbus::createObject(bus->connection(), kAdapterPath);
        auto* raw = object.get();
        // Getters capture the shared Properties pointer, not Impl, so they run on the bus thread
        // without touching queue state.
        auto props = properties;
        object->registerProperty("Address").onInterface(kAdapterInterface).withGetter(
            [] { return std::string(kAdapterAddress); });
        object->registerProperty("AddressType").onInterface(kAdapterInterface).withGetter(
            [] { return std::string("public"); });
        object->registerProperty("Name").onInterface(kAdapterInterface).withGetter(
            [] { return std::string("nubrisa-test"); });
        object->registerProperty("Alias").onInterface(kAdapterInterface).withGetter(
            [] { return std::string("nubrisa-test"); });
        object->registerProperty("Class").onInterface(kAdapterInterface).withGetter(
            [] { return std::uint32_t{0}; });
        object->registerProperty("Powered")
            .onInterface(kAdapterInterface)
            .withGetter([props] {
                std::lock_guard lock(props->mutex);
                return props->powered;
            })
            .withSetter([weak, queue = queue](const bool& powered) {
                // Setting Powered only asks the radio. The property changes when the radio's state
                // report reaches on_centralManagerDidUpdateState, so a reader sees the old value
                // until then.
                onQueue(weak, queue, [powered](Impl& self) { self.setRadioPower(powered); });
            });
        object->registerProperty("Discoverable").onInterface(kAdapterInterface).withGetter([] { return false; });
        object->registerProperty("Pairable").onInterface(kAdapterInterface).withGetter([] { return false; });
        object->registerProperty("Discovering").onInterface(kAdapterInterface).withGetter([props] {
            std::lock_guard lock(props->mutex);
            return props->discovering;
        });
        object->registerProperty("UUIDs").onInterface(kAdapterInterface).withGetter(
            [] { return std::vector<std::string>{}; });

        object->registerMethod("SetDiscoveryFilter")
            .onInterface(kAdapterInterface)
            .withInputParamNames("filter")
            .implementedAs([weak, queue = queue, raw](sdbus::Result<>&& result, Options options) {
                onQueue(weak, queue,
                        [sender = senderOf(*raw), result = std::move(result),
                         options = std::move(options)](Impl& self) mutable {
                            self.setDiscoveryFilter(sender, std::move(result), options);
                        });
            });
        object->registerMethod("GetDiscoveryFilters")
            .onInterface(kAdapterInterface)
            .withOutputParamNames("filters")
            .implementedAs([] {
                // The same keys parseFilter accepts.
                return std::vector<std::string>{"UUIDs",     "RSSI",         "Pathloss", "Transport",
                                                "DuplicateData", "Discoverable", "Pattern"};
            });
        // StartDiscovery and StopDiscovery share one handler, told apart by start.
        for (const char* member : {"StartDiscovery", "StopDiscovery"}) {
            const bool start = std::string(member) == "StartDiscovery";
            object->registerMethod(member).onInterface(kAdapterInterface).implementedAs(
                [weak, queue = queue, raw, start](sdbus::Result<>&& result) {
                    onQueue(weak, queue,
                            [sender = senderOf(*raw), result = std::move(result), start](Impl& self) mutable {
                                self.discovery(sender, std::move(result), start);
                            });
                });
        }
        object->registerMethod("RemoveDevice")
            .onInterface(kAdapterInterface)
            .withInputParamNames("device")
            .implementedAs([weak, queue = queue](sdbus::Result<>&& result, sdbus::ObjectPath path) {
                onQueue(weak, queue, [result = std::move(result), path = std::string(path)](Impl& self) mutable {
                    self.removeDeviceCall(std::move(result), path);
                });
            });
        // Registration is finished before InterfacesAdded is emitted, so a client reacting to the
        // signal finds every member in place.
        object->finishRegistration();
        object->emitInterfacesAddedSignal();
        adapter = std::move(object);
    }

    // Models an adapter unplugged: links end and their waiting replies are answered, the radio
    // cancels what was live, the device objects leave the bus, discovery ends for every client,
    // and the adapter object leaves last.
    void removeAdapter() {
        if (!adapter) return;
        for (auto& [identifier, device] : devices) {
            endLink(device, "Adapter removed");
            // endLink does not change link, so only links that were live or pending before it are
            // cancelled on the radio.
            if (device.link != Link::Idle && device.peripheral) {
                central->cancelPeripheralConnection(device.peripheral);
            }
            device.link = Link::Idle;
        }
        while (!devices.empty()) dropDevice(devices.begin()->first);
        for (auto& [name, client] : clients) client.discovering = false;
        // With no client discovering, updateScan stops the scan and signals Discovering false
        // while the adapter object still exists to emit it.
        updateScan();
        adapter->emitInterfacesRemovedSignal();
        adapter.reset();
    }

    // Read under the lock because the Powered getter reads the same field on the bus thread.
    bool powered() {
        std::lock_guard lock(properties->mutex);
        return properties->powered;
    }

    void setRadioPower(bool on) {
        radio->setState(on ? kit::ble::ManagerState::PoweredOn : kit::ble::ManagerState::PoweredOff);
    }

    // --- Discovery -----------------------------------------------------------------------------

    void setDiscoveryFilter(const std::string& sender, sdbus::Result<> result, const Options& options) {
        // Faults are checked before anything else, so a queued fault takes the next call whatever
        // its arguments or the adapter's state.
        if (takenByFault("SetDiscoveryFilter", result)) return;
        if (!adapter) return result.returnError(sdbus::Error("org.freedesktop.DBus.Error.UnknownObject", "No adapter"));
        Filter filter;
        if (auto error = parseFilter(options, filter)) return result.returnError(*error);
        // The filter is stored even when the client is not discovering; it takes effect from the
        // client's next StartDiscovery.
        clients[sender].filter = std::move(filter);
        updateScan();
        result.returnResults();
    }

    void discovery(const std::string& sender, sdbus::Result<> result, bool start) {
        if (takenByFault(start ? "StartDiscovery" : "StopDiscovery", result)) return;
        if (!adapter) return result.returnError(sdbus::Error("org.freedesktop.DBus.Error.UnknownObject", "No adapter"));
        // Discovery needs a powered adapter; the client's discovering flag is left unchanged when
        // power is off.
        if (!powered()) return result.returnError(bluezError("NotReady", "Resource Not Ready"));
        // A client first seen here gets a default filter.
        auto& client = clients[sender];
        if (start) {
            // Refuses a second StartDiscovery from the same client, while two different clients
            // can each start their own.
            if (client.discovering) return result.returnError(bluezError("InProgress", "Operation already in progress"));
            client.discovering = true;
        } else {
            // Stopping is per client: StopDiscovery from a client that never started fails even
            // while another client scans.
            if (!client.discovering) return result.returnError(bluezError("Failed", "No discovery started"));
            client.discovering = false;
        }
        updateScan();
        result.returnResults();
    }

    // Handles a client that left: its discovery ends, and it is removed from every
    // characteristic's subscribers. Each radio subscription goes when no other client holds it.
    void clientGone(const std::string& name) {
        if (clients.erase(name) > 0) updateScan();
        for (auto& [identifier, device] : devices) {
            for (auto& service : device.services) {
                for (auto& characteristic : service->characteristics) {
                    if (characteristic->notifyClients.erase(name) > 0) stopNotifyIfUnused(device, *characteristic);
                }
            }
        }
    }

    // Scans for what the discovering clients asked, or stops.
    void updateScan() {
        bool active = false;
        bool all = false;
        bool duplicates = false;
        std::set<UUID> uuids;
        // Builds the union of every discovering client's UUIDs, and one client with no UUIDs makes
        // the scan unfiltered. For example, A wants {X} and B wants {Y}, so the scan is for {X,
        // Y}; once C starts with no UUIDs, the scan is for everything.
        for (const auto& [name, client] : clients) {
            if (!client.discovering) continue;
            active = true;
            duplicates = duplicates || client.filter.duplicateData;
            if (client.filter.uuids.empty()) all = true;
            uuids.insert(client.filter.uuids.begin(), client.filter.uuids.end());
        }
        // Scanning also needs the adapter present and powered.
        active = active && adapter && powered();
        std::vector<UUID> wanted = all ? std::vector<UUID>{} : std::vector<UUID>(uuids.begin(), uuids.end());
        duplicateData = duplicates;
        if (active && (!scanning || wanted != scanUUIDs)) {
            // Restarts only when a scan begins or its UUID set changed. The radio is asked to
            // report repeats each time; whether a repeat signals RSSI again is decided by
            // duplicateData.
            central->scanForPeripherals(wanted, kit::ble::ScanDuplicates::Allow);
        } else if (!active && scanning) {
            central->stopScan();
        }
        scanning = active;
        scanUUIDs = std::move(wanted);
        // Discovering follows whether the scan runs, not merely whether a client asked.
        setAdapterProperty(&Properties::discovering, active, "Discovering");
    }

    // Sets one boolean of Properties and emits PropertiesChanged only when the value changed,
    // after the lock is released. Repeated updateScan calls therefore stay quiet.
    void setAdapterProperty(bool Properties::*field, bool value, const char* name) {
        {
            std::lock_guard lock(properties->mutex);
            if ((*properties).*field == value) return;
            (*properties).*field = value;
        }
        // Without an adapter object nothing is signalled, though the value is still stored.
        if (adapter) adapter->emitPropertiesChangedSignal(kAdapterInterface, {name});
    }

    // Whether a discovering client's filter lets this advertisement through.
    bool wanted(const kit::ble::AdvertisementData& advertisement, int rssi) const {
        // An advertisement passes when any discovering client takes it: its rssi is at or above
        // that client's floor and, when the client lists UUIDs, one of them is advertised. For
        // example, rssi -80 against a floor of -70 is dropped for that client but may pass
        // another.
        for (const auto& [name, client] : clients) {
            if (!client.discovering) continue;
            const auto& filter = client.filter;
            if (filter.transport == "bredr") continue;
            if (filter.rssi && rssi < *filter.rssi) continue;
            if (filter.uuids.empty()) return true;
            for (const auto& uuid : advertisement.serviceUUIDs) {
                if (std::find(filter.uuids.begin(), filter.uuids.end(), uuid) != filter.uuids.end()) return true;
            }
        }
        return false;
    }

    // --- Devices -------------------------------------------------------------------------------

    Device* deviceAt(const std::string& path) {
        // Searches by object path, because the map is keyed by identifier while bus calls name
        // paths.
        for (auto& [identifier, device] : devices) {
            if (device.path == path) return &device;
        }
        return nullptr;
    }

    Device* deviceOf(const std::shared_ptr<kit::ble::Peripheral>& peripheral) {
        auto found = devices.find(peripheral->identifier());
        return found == devices.end() ? nullptr : &found->second;
    }

    // (Re)makes the device's object; BlueZ has no Name property for a device that gave none.
    void buildDeviceObject(Device& device, bool withName) {
        std::weak_ptr<Impl> weak = weak_from_this();
        auto props = properties;
        const auto path = device.path;
        // One object per path: the old one goes before its replacement is made.
        device.object.reset();
        auto object = sdbus::createObject(bus->connection(), path);
        // Wraps a reader of Properties::Device into a getter for this path; the getter's return
        // type follows the reader's.
        auto device_ = [props, path](auto reader) {
            return [props, path, reader] {
                using T = decltype(reader(std::declval<const Properties::Device&>()));
                return props->read<T>(props->devices, path, reader);
            };
        };
        object->registerProperty("Address").onInterface(kDeviceInterface).withGetter(
            device_([](const Properties::Device& d) { return d.address; }));
        // Always "random", matching the random static address that deviceAddress makes.
        object->registerProperty("AddressType").onInterface(kDeviceInterface).withGetter(
            [] { return std::string("random"); });
        if (withName) {
            object->registerProperty("Name").onInterface(kDeviceInterface).withGetter(
                device_([](const Properties::Device& d) { return d.name.value_or(""); }));
        }
        // Without a name, Alias is the address with ':' turned to '-', so "C1:23:45:67:89:AB"
        // becomes "C1-23-45-67-89-AB".
        object->registerProperty("Alias").onInterface(kDeviceInterface).withGetter(device_([](const Properties::Device& d) {
            if (d.name) return *d.name;
            auto alias = d.address;
            std::replace(alias.begin(), alias.end(), ':', '-');
            return alias;
        }));
        object->registerProperty("UUIDs").onInterface(kDeviceInterface).withGetter(
            device_([](const Properties::Device& d) { return d.uuids; }));
        object->registerProperty("RSSI").onInterface(kDeviceInterface).withGetter(
            device_([](const Properties::Device& d) { return d.rssi; }));
        object->registerProperty("Connected").onInterface(kDeviceInterface).withGetter(
            device_([](const Properties::Device& d) { return d.connected; }));
        object->registerProperty("ServicesResolved").onInterface(kDeviceInterface).withGetter(
            device_([](const Properties::Device& d) { return d.servicesResolved; }));
        // All pairing flags read false, and Pair and CancelPairing below are refused with
        // NotSupported.
        for (const char* flag : {"Paired", "Bonded", "Trusted", "Blocked", "LegacyPairing"}) {
            object->registerProperty(flag).onInterface(kDeviceInterface).withGetter([] { return false; });
        }
        object->registerProperty("Adapter").onInterface(kDeviceInterface).withGetter(
            [] { return sdbus::ObjectPath(kAdapterPath); });
        for (const char* member : {"Connect", "Disconnect"}) {
            const bool connect = std::string(member) == "Connect";
            object->registerMethod(member).onInterface(kDeviceInterface).implementedAs(
                [weak, queue = queue, path, connect](sdbus::Result<>&& result) {
                    onQueue(weak, queue, [path, connect, result = std::move(result)](Impl& self) mutable {
                        if (connect) {
                            self.connectCall(path, std::move(result));
                        } else {
                            self.disconnectCall(path, std::move(result));
                        }
                    });
                });
        }
        for (const char* member : {"Pair", "CancelPairing"}) {
            object->registerMethod(member).onInterface(kDeviceInterface).implementedAs([](sdbus::Result<>&& result) {
                result.returnError(bluezError("NotSupported", "Operation is not supported"));
            });
        }
        object->finishRegistration();
        device.object = std::move(object);
        // Recording nameProperty makes nameDevice rebuild the object only the first time.
        device.nameProperty = withName;
    }

    // Emits nothing for an empty list, so callers can pass whatever changed.
    void emitDevice(Device& device, std::vector<std::string> names) {
        if (device.object && !names.empty()) device.object->emitPropertiesChangedSignal(kDeviceInterface, names);
    }

    // Writes one field of the device's Properties entry, creating the entry when missing, and
    // answers whether the value changed. Callers emit a signal only when it did.
    template <typename T>
    bool setDevice(Device& device, T Properties::Device::*field, T value) {
        std::lock_guard lock(properties->mutex);
        auto& entry = properties->devices[device.path];
        if (entry.*field == value) return false;
        entry.*field = std::move(value);
        return true;
    }

    // Gives the device a name: BlueZ adds the Name property the first time one is known.
    void nameDevice(Device& device, const std::optional<std::string>& name) {
        // An empty name counts as none, so the device keeps its address-based Alias.
        if (!name || name->empty()) return;
        if (!setDevice(device, &Properties::Device::name, name)) return;
        // The object is rebuilt after setDevice, so the new Name getter reads the name. No
        // InterfacesAdded follows; clients learn the name from the PropertiesChanged below.
        if (!device.nameProperty) buildDeviceObject(device, true);
        emitDevice(device, {"Name", "Alias"});
    }

    void on_centralManagerDidUpdateState(kit::ble::CentralManager& manager) {
        // Also runs from setAdapterPresent(true) to replay the radio's current state onto a new
        // adapter.
        const bool on = manager.state() == kit::ble::ManagerState::PoweredOn;
        // A scan asked for before the central knew the radio was on starts now.
        if (on) scanning = false;
        // As BlueZ sees an adapter lose power from below (the user's Bluetooth switch, rfkill):
        // the kernel ends the connections before it reports the power change, so Connected
        // turns false first, then Powered, and the discovery ends (the radio itself reports
        // nothing of them).
        if (!on) {
            for (auto& [identifier, device] : devices) {
                if (device.link == Link::Idle) continue;
                device.link = Link::Idle;
                endLink(device, "Powered off");
            }
        }
        setAdapterProperty(&Properties::powered, on, "Powered");
        if (!on) {
            // After power returns, each client must call StartDiscovery again.
            for (auto& [name, client] : clients) client.discovering = false;
        }
        updateScan();
    }

    void on_centralManagerDidDiscoverPeripheral(kit::ble::CentralManager& /*manager*/,
                                             const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                                             const kit::ble::AdvertisementData& advertisement,
                                             int rssi) {
        // Drops the advertisement unless a scan is running and some client's filter takes it, so a
        // device object exists only for an advertisement that passed.
        if (!adapter || !scanning || !wanted(advertisement, rssi)) return;
        std::vector<std::string> uuids;
        for (const auto& uuid : advertisement.serviceUUIDs) uuids.push_back(uuidText(uuid));
        // Clamps RSSI into -127..20 to fit the int16 property; -130 is reported as -127.
        const auto signalStrength = static_cast<std::int16_t>(std::clamp(rssi, -127, 20));
        auto found = devices.find(peripheral->identifier());
        // On a first sighting, every property is in place before InterfacesAdded, and no
        // PropertiesChanged is sent.
        if (found == devices.end()) {
            Device device;
            device.identifier = peripheral->identifier();
            device.path = devicePathFor(device.identifier);
            device.peripheral = peripheral;
            {
                std::lock_guard lock(properties->mutex);
                auto& entry = properties->devices[device.path];
                // Starts from a default entry, so no stale values carry over to this path.
                entry = {};
                entry.address = deviceAddress(device.identifier);
                if (advertisement.localName && !advertisement.localName->empty()) {
                    entry.name = advertisement.localName;
                }
                entry.uuids = uuids;
                entry.rssi = signalStrength;
            }
            const bool named = advertisement.localName && !advertisement.localName->empty();
            // The reference stays valid as other devices are added, because std::map does not move
            // its elements.
            auto& added = devices.emplace(device.identifier, std::move(device)).first->second;
            buildDeviceObject(added, named);
            added.object->emitInterfacesAddedSignal();
            return;
        }
        auto& device = found->second;
        // The newest peripheral object replaces the stored one.
        device.peripheral = peripheral;
        nameDevice(device, advertisement.localName);
        std::vector<std::string> changed;
        if (setDevice(device, &Properties::Device::uuids, uuids)) changed.emplace_back("UUIDs");
        // RSSI is signalled on a repeat even when unchanged if any discovering client asked for
        // duplicate data.
        if (setDevice(device, &Properties::Device::rssi, signalStrength) || duplicateData) {
            changed.emplace_back("RSSI");
        }
        emitDevice(device, changed);
    }

    void connectCall(const std::string& path, sdbus::Result<> result) {
        if (takenByFault("Connect", result)) return;
        auto* device = deviceAt(path);
        if (!device) return result.returnError(bluezError("DoesNotExist", "Device gone"));
        if (!powered()) return result.returnError(bluezError("NotReady", "Resource Not Ready"));
        if (device->link == Link::Connected) {
            return result.returnError(bluezError("AlreadyConnected", "Already Connected"));
        }
        if (device->link == Link::Connecting) {
            return result.returnError(bluezError("InProgress", "In Progress"));
        }
        // Set before the radio is asked. The reply waits in connect for
        // on_centralManagerDidConnectPeripheral or endLink.
        device->link = Link::Connecting;
        device->connect = std::move(result);
        // Becomes the peripheral's delegate, so its service, read and notification callbacks reach
        // this object.
        device->peripheral->setDelegate(weak_from_this());
        central->connect(device->peripheral);
    }

    void disconnectCall(const std::string& path, sdbus::Result<> result) {
        if (takenByFault("Disconnect", result)) return;
        auto* device = deviceAt(path);
        if (!device) return result.returnError(bluezError("DoesNotExist", "Device gone"));
        if (device->link == Link::Idle) return result.returnError(bluezError("NotConnected", "Not Connected"));
        if (device->link == Link::Connecting) {
            // Ends the attempt: the radio reports nothing of a cancelled attempt.
            central->cancelPeripheralConnection(device->peripheral);
            device->link = Link::Idle;
            endLink(*device, "Connection cancelled");
            return result.returnResults();
        }
        // Waits for the radio's disconnect report; endLink then answers every queued Disconnect
        // together.
        device->disconnects.push_back(std::move(result));
        central->cancelPeripheralConnection(device->peripheral);
    }

    void removeDeviceCall(sdbus::Result<> result, const std::string& path) {
        if (takenByFault("RemoveDevice", result)) return;
        auto* device = deviceAt(path);
        if (!device) return result.returnError(bluezError("DoesNotExist", "Does Not Exist"));
        removeDevice(device->identifier);
        result.returnResults();
    }

    void removeDevice(const std::string& identifier) {
        auto found = devices.find(identifier);
        if (found == devices.end()) return;
        auto& device = found->second;
        // A live or pending link ends first, so waiting replies receive "Device removed" before
        // the object leaves.
        if (device.link != Link::Idle) {
            central->cancelPeripheralConnection(device.peripheral);
            device.link = Link::Idle;
            endLink(device, "Device removed");
        }
        dropDevice(identifier);
    }

    // Takes the device's object off the bus.
    void dropDevice(const std::string& identifier) {
        auto found = devices.find(identifier);
        if (found == devices.end()) return;
        // GATT objects leave the bus before the device object, children before parent.
        removeGatt(found->second, "Device removed");
        if (found->second.object) found->second.object->emitInterfacesRemovedSignal();
        {
            std::lock_guard lock(properties->mutex);
            // The Properties entry is erased after InterfacesRemoved, so a getter running between
            // the two reads the old values.
            properties->devices.erase(found->second.path);
        }
        devices.erase(found);
    }

    void on_centralManagerDidConnectPeripheral(kit::ble::CentralManager& /*manager*/,
                                            const std::shared_ptr<kit::ble::Peripheral>& peripheral) {
        auto* device = deviceOf(peripheral);
        // A connection nobody is waiting for, such as an unknown peripheral or an attempt already
        // cancelled, is undone at once.
        if (!device || device->link != Link::Connecting) {
            central->cancelPeripheralConnection(peripheral);
            return;
        }
        device->link = Link::Connected;
        // Order of events: Connected, then any name the connection revealed, then the Connect
        // reply, then service discovery. ServicesResolved comes later from publishGatt.
        if (setDevice(*device, &Properties::Device::connected, true)) emitDevice(*device, {"Connected"});
        nameDevice(*device, peripheral->name());
        if (device->connect) {
            device->connect->returnResults();
            device->connect.reset();
        }
        // An empty list asks for every service.
        peripheral->discoverServices({});
    }

    void on_centralManagerDidFailToConnectPeripheral(kit::ble::CentralManager& /*manager*/,
                                                  const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                                                  const std::optional<kit::ble::Error>& error) {
        auto* device = deviceOf(peripheral);
        // Ends only a pending attempt; a report about one already cancelled is ignored.
        if (!device || device->link != Link::Connecting) return;
        device->link = Link::Idle;
        endLink(*device, error ? "le-connection-abort-by-local: " + error->message : "le-connection-abort-by-local");
    }

    void on_centralManagerDidDisconnectPeripheral(kit::ble::CentralManager& /*manager*/,
                                               const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                                               const std::optional<kit::ble::Error>& /*error*/) {
        // Any disconnect report ends the link, whether it was Connecting or Connected.
        auto* device = deviceOf(peripheral);
        if (!device) return;
        device->link = Link::Idle;
        endLink(*device, "Not connected");
    }

    // The link is down: answers what waited on it and shows the device disconnected.
    void endLink(Device& device, const std::string& reason) {
        // Order seen by watchers: the Connect reply fails, ServicesResolved turns false, the GATT
        // objects leave, Connected turns false, and only then are the Disconnect replies answered.
        if (device.connect) {
            device.connect->returnError(bluezError("Failed", reason));
            device.connect.reset();
        }
        if (setDevice(device, &Properties::Device::servicesResolved, false)) {
            emitDevice(device, {"ServicesResolved"});
        }
        removeGatt(device, reason);
        if (setDevice(device, &Properties::Device::connected, false)) emitDevice(device, {"Connected"});
        // Disconnect replies succeed even when the link ended for another reason.
        for (auto& waiting : device.disconnects) waiting.returnResults();
        device.disconnects.clear();
    }

    void removeGatt(Device& device, const std::string& reason) {
        for (auto& service : device.services) {
            for (auto& characteristic : service->characteristics) {
                // Every waiting read and notify start fails with the reason. Their Result objects
                // go with the services cleared below.
                for (auto& read : characteristic->reads) read.returnError(bluezError("Failed", reason));
                for (auto& start : characteristic->notifyStarts) start.returnError(bluezError("Failed", reason));
                if (characteristic->object) characteristic->object->emitInterfacesRemovedSignal();
            }
            if (service->object) service->object->emitInterfacesRemovedSignal();
        }
        {
            // Shared entries are erased in a second pass under the lock, after every signal above
            // has been emitted.
            std::lock_guard lock(properties->mutex);
            for (auto& service : device.services) {
                properties->services.erase(service->path);
                for (auto& characteristic : service->characteristics) {
                    properties->characteristics.erase(characteristic->path);
                }
            }
        }
        device.services.clear();
        // With characteristicsToFind at zero, late characteristic reports from the dropped link
        // are ignored.
        device.characteristicsToFind = 0;
        device.nextHandle = kFirstHandle;
    }

    // --- GATT ----------------------------------------------------------------------------------

    void on_peripheralDidDiscoverServices(const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                                       const std::optional<kit::ble::Error>& error) {
        auto* device = deviceOf(peripheral);
        // Runs once per link; a report while not connected, or after services already exist, is
        // ignored.
        if (!device || device->link != Link::Connected || !device->services.empty()) return;
        if (error) return failResolution(*device);
        for (const auto& service : peripheral->services()) {
            auto entry = std::make_unique<Service>();
            entry->service = service;
            char suffix[16];
            // Services are numbered first, one handle each: two services become service000a and
            // service000b, and characteristics then start at char000c under whichever service
            // reports first.
            std::snprintf(suffix, sizeof suffix, "/service%04x", static_cast<unsigned>(device->nextHandle++));
            entry->path = device->path + suffix;
            device->services.push_back(std::move(entry));
        }
        // One characteristic discovery is outstanding per service.
        device->characteristicsToFind = device->services.size();
        // A device with no services counts as resolved at once.
        if (device->services.empty()) return publishGatt(*device);
        // An empty list asks for every characteristic of the service.
        for (const auto& service : device->services) peripheral->discoverCharacteristics({}, service->service);
    }

    void on_peripheralDidDiscoverCharacteristics(const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                                              const std::shared_ptr<kit::ble::Service>& service,
                                              const std::optional<kit::ble::Error>& error) {
        auto* device = deviceOf(peripheral);
        // A report after resolution finished, or after the link dropped, is ignored.
        if (!device || device->link != Link::Connected || device->characteristicsToFind == 0) return;
        if (error) return failResolution(*device);
        for (auto& entry : device->services) {
            // Only the matching service, and only while it has no characteristics yet, receives
            // them.
            if (entry->service != service || !entry->characteristics.empty()) continue;
            // BlueZ numbers a service's attributes after its own handle.
            for (const auto& characteristic : service->characteristics()) {
                auto item = std::make_unique<Characteristic>();
                item->characteristic = characteristic;
                char suffix[16];
                std::snprintf(suffix, sizeof suffix, "/char%04x", static_cast<unsigned>(device->nextHandle));
                // Each characteristic takes two handles, so consecutive ones are char000c,
                // char000e, and so on.
                device->nextHandle = static_cast<std::uint16_t>(device->nextHandle + 2);
                item->path = entry->path + suffix;
                entry->characteristics.push_back(std::move(item));
            }
        }
        // publishGatt runs when the last service's report arrives, so clients see the whole table
        // at once.
        if (--device->characteristicsToFind == 0) publishGatt(*device);
    }

    // The GATT table could not be read: BlueZ gives up the connection.
    void failResolution(Device& device) {
        kit::logf("bluez stand-in: the services of %s could not be resolved", device.path.c_str());
        // Asks the radio to end the link; its disconnect report then reaches endLink, which fails
        // the pending replies.
        central->cancelPeripheralConnection(device.peripheral);
    }

    void publishGatt(Device& device) {
        {
            // Properties entries are filled before any object is made, so a client reading right
            // after InterfacesAdded finds the values.
            std::lock_guard lock(properties->mutex);
            for (const auto& service : device.services) {
                properties->services[service->path] = {uuidText(service->service->uuid()), device.path};
                for (const auto& item : service->characteristics) {
                    auto& entry = properties->characteristics[item->path];
                    entry = {};
                    entry.uuid = uuidText(item->characteristic->uuid());
                    entry.service = service->path;
                    entry.flags = flagsOf(item->characteristic->properties());
                }
            }
        }
        // Each service is added before its characteristics, parent before child, and
        // ServicesResolved turns true only after all of them.
        for (auto& service : device.services) {
            service->object = buildServiceObject(service->path);
            service->object->emitInterfacesAddedSignal();
            for (auto& item : service->characteristics) {
                item->object = buildCharacteristicObject(item->path);
                item->object->emitInterfacesAddedSignal();
            }
        }
        if (setDevice(device, &Properties::Device::servicesResolved, true)) emitDevice(device, {"ServicesResolved"});
    }

    std::unique_ptr<sdbus::IObject> buildServiceObject(const std::string& path) {
        auto props = properties;
        auto object = sdbus::createObject(bus->connection(), path);
        object->registerProperty("UUID").onInterface(kGattServiceInterface).withGetter([props, path] {
            return props->read<std::string>(props->services, path, [](const Properties::Service& s) { return s.uuid; });
        });
        // Every service is reported as primary.
        object->registerProperty("Primary").onInterface(kGattServiceInterface).withGetter([] { return true; });
        object->registerProperty("Device").onInterface(kGattServiceInterface).withGetter([props, path] {
            return sdbus::ObjectPath(props->read<std::string>(props->services, path,
                                                              [](const Properties::Service& s) { return s.device; }));
        });
        object->finishRegistration();
        return object;
    }

    std::unique_ptr<sdbus::IObject> buildCharacteristicObject(const std::string& path) {
        std::weak_ptr<Impl> weak = weak_from_this();
        auto props = properties;
        auto object = sdbus::createObject(bus->connection(), path);
        // Raw pointer used to read the sender inside the notify handlers; those handlers belong to
        // this object and run only while it exists.
        auto* raw = object.get();
        auto field = [props, path](auto reader) {
            return [props, path, reader] {
                using T = decltype(reader(std::declval<const Properties::Characteristic&>()));
                return props->read<T>(props->characteristics, path, reader);
            };
        };
        object->registerProperty("UUID").onInterface(kGattCharacteristicInterface).withGetter(
            field([](const Properties::Characteristic& c) { return c.uuid; }));
        object->registerProperty("Service").onInterface(kGattCharacteristicInterface).withGetter([props, path] {
            return sdbus::ObjectPath(props->read<std::string>(
                props->characteristics, path, [](const Properties::Characteristic& c) { return c.service; }));
        });
        object->registerProperty("Value").onInterface(kGattCharacteristicInterface).withGetter(
            field([](const Properties::Characteristic& c) { return c.value; }));
        object->registerProperty("Notifying").onInterface(kGattCharacteristicInterface).withGetter(
            field([](const Properties::Characteristic& c) { return c.notifying; }));
        object->registerProperty("Flags").onInterface(kGattCharacteristicInterface).withGetter(
            field([](const Properties::Characteristic& c) { return c.flags; }));
        object->registerMethod("ReadValue")
            .onInterface(kGattCharacteristicInterface)
            .withInputParamNames("options")
            .withOutputParamNames("value")
            .implementedAs([weak, queue = queue, path](sdbus::Result<std::vector<std::uint8_t>>&& result,
                                                       Options options) {
                onQueue(weak, queue, [path, result = std::move(result), options = std::move(options)](Impl& self) mutable {
                    self.readCall(path, std::move(result), options);
                });
            });
        object->registerMethod("WriteValue")
            .onInterface(kGattCharacteristicInterface)
            .withInputParamNames("value", "options")
            .implementedAs([weak, queue = queue, path](sdbus::Result<>&& result, std::vector<std::uint8_t> value,
                                                       Options options) {
                onQueue(weak, queue,
                        [path, result = std::move(result), value = std::move(value),
                         options = std::move(options)](Impl& self) mutable {
                            self.writeCall(path, std::move(result), std::move(value), options);
                        });
            });
        for (const char* member : {"StartNotify", "StopNotify"}) {
            const bool start = std::string(member) == "StartNotify";
            object->registerMethod(member).onInterface(kGattCharacteristicInterface).implementedAs(
                [weak, queue = queue, path, raw, start](sdbus::Result<>&& result) {
                    onQueue(weak, queue,
                            [path, start, sender = senderOf(*raw), result = std::move(result)](Impl& self) mutable {
                                self.notifyCall(path, sender, std::move(result), start);
                            });
                });
        }
        object->finishRegistration();
        return object;
    }

    struct Found {
        Device* device = nullptr;
        Characteristic* characteristic = nullptr;
    };

    // Searches every device for the path. An empty Found means the characteristic is gone with its
    // link, which callers report as NotConnected.
    Found characteristicAt(const std::string& path) {
        for (auto& [identifier, device] : devices) {
            for (auto& service : device.services) {
                for (auto& item : service->characteristics) {
                    if (item->path == path) return {&device, item.get()};
                }
            }
        }
        return {};
    }

    Found characteristicOf(const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                           const std::shared_ptr<kit::ble::Characteristic>& characteristic) {
        auto* device = deviceOf(peripheral);
        if (!device) return {};
        for (auto& service : device->services) {
            for (auto& item : service->characteristics) {
                // Matches the radio's characteristic by pointer identity.
                if (item->characteristic == characteristic) return {device, item.get()};
            }
        }
        return {};
    }

    bool has(const Characteristic& item, CharacteristicProperty property) const {
        return kit::contains(item.characteristic->properties(), property);
    }

    void readCall(const std::string& path, sdbus::Result<std::vector<std::uint8_t>> result, const Options& options) {
        if (takenByFault("ReadValue", result)) return;
        auto found = characteristicAt(path);
        if (!found.characteristic) return result.returnError(bluezError("NotConnected", "Not Connected"));
        auto offset = options.find("offset");
        // Accepts only offset 0; a missing offset means 0, and any other value or type answers
        // InvalidOffset.
        if (offset != options.end() &&
            (!offset->second.containsValueOfType<std::uint16_t>() || offset->second.get<std::uint16_t>() != 0)) {
            return result.returnError(bluezError("InvalidOffset", "Invalid offset"));
        }
        if (!has(*found.characteristic, CharacteristicProperty::Read)) {
            return result.returnError(bluezError("NotPermitted", "Read not permitted"));
        }
        // Queued before the radio read, so when the value comes on_peripheralDidUpdateValue
        // answers the front reply in call order.
        found.characteristic->reads.push_back(std::move(result));
        found.device->peripheral->readValue(found.characteristic->characteristic);
    }

    void writeCall(const std::string& path, sdbus::Result<> result, std::vector<std::uint8_t> value,
                   const Options& options) {
        if (takenByFault("WriteValue", result)) return;
        auto found = characteristicAt(path);
        if (!found.characteristic) return result.returnError(bluezError("NotConnected", "Not Connected"));
        auto& item = *found.characteristic;
        std::string type;
        // Option keys other than type and offset are ignored.
        for (const auto& [key, option] : options) {
            if (key == "type") {
                if (!option.containsValueOfType<std::string>()) {
                    return result.returnError(bluezError("InvalidArguments", "type must be a string"));
                }
                type = option.get<std::string>();
            } else if (key == "offset") {
                if (!option.containsValueOfType<std::uint16_t>() || option.get<std::uint16_t>() != 0) {
                    return result.returnError(bluezError("InvalidOffset", "Invalid offset"));
                }
            }
        }
        if (type.empty()) {
            // With no type given, "request" is chosen when the characteristic takes acknowledged
            // writes, otherwise "command". A characteristic with both write kinds therefore
            // defaults to request and is refused below, so clients must ask for "command".
            type = has(item, CharacteristicProperty::Write) ? "request" : "command";
        }
        if (type == "command") {
            if (!has(item, CharacteristicProperty::WriteWithoutResponse)) {
                return result.returnError(bluezError("NotPermitted", "Write not permitted"));
            }
        } else if (type == "request" || type == "reliable") {
            // The radio below speaks writes without response only.
            return result.returnError(bluezError("NotSupported", "Operation is not supported"));
        } else {
            return result.returnError(bluezError("InvalidArguments", "Invalid type: " + type));
        }
        // Checked after the type, so a bad type is reported before a long value. A 21-byte value
        // fails; 20 bytes go through.
        if (value.size() > kMaxWrite) {
            return result.returnError(bluezError("InvalidValueLength", "Invalid Length"));
        }
        found.device->peripheral->writeValue(value, item.characteristic, kit::ble::WriteType::WithoutResponse);
        // Answered as soon as the radio is asked, since a write without response has no
        // confirmation to wait for.
        result.returnResults();
    }

    void notifyCall(const std::string& path, const std::string& sender, sdbus::Result<> result, bool start) {
        if (takenByFault(start ? "StartNotify" : "StopNotify", result)) return;
        auto found = characteristicAt(path);
        if (!found.characteristic) return result.returnError(bluezError("NotConnected", "Not Connected"));
        auto& item = *found.characteristic;
        if (!start) {
            // Stopping is per client: one that did not subscribe fails even while others are
            // subscribed.
            if (item.notifyClients.erase(sender) == 0) {
                return result.returnError(bluezError("Failed", "No notify session started"));
            }
            stopNotifyIfUnused(*found.device, item);
            return result.returnResults();
        }
        if (!has(item, CharacteristicProperty::Notify)) {
            return result.returnError(bluezError("NotSupported", "Operation is not supported"));
        }
        if (item.notifyClients.count(sender) > 0) {
            return result.returnError(bluezError("InProgress", "Operation already in progress"));
        }
        item.notifyClients.insert(sender);
        // When already notifying and not mid-enable, the new client joins and is answered at once.
        if (isNotifying(item) && !item.enabling) return result.returnResults();
        // Otherwise the reply waits for the radio, and only the first waiting client asks it to
        // subscribe.
        item.notifyStarts.push_back(std::move(result));
        if (!item.enabling) {
            item.enabling = true;
            found.device->peripheral->setNotifyValue(true, item.characteristic);
        }
    }

    // Reads the confirmed state from Properties, which only setNotifying changes.
    bool isNotifying(const Characteristic& item) {
        return properties->read<bool>(properties->characteristics, item.path,
                                      [](const Properties::Characteristic& c) { return c.notifying; });
    }

    void setNotifying(Characteristic& item, bool notifying) {
        {
            std::lock_guard lock(properties->mutex);
            auto found = properties->characteristics.find(item.path);
            // No signal when the entry is gone or the value is unchanged.
            if (found == properties->characteristics.end() || found->second.notifying == notifying) return;
            found->second.notifying = notifying;
        }
        item.object->emitPropertiesChangedSignal(kGattCharacteristicInterface, {"Notifying"});
    }

    void stopNotifyIfUnused(Device& device, Characteristic& item) {
        if (!item.notifyClients.empty()) return;
        setNotifying(item, false);
        // Notifying turns false at once; the radio is asked to unsubscribe only while the link is
        // up.
        if (device.link == Link::Connected) device.peripheral->setNotifyValue(false, item.characteristic);
    }

    void on_peripheralDidUpdateNotificationState(const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                                              const std::shared_ptr<kit::ble::Characteristic>& characteristic,
                                              const std::optional<kit::ble::Error>& error) {
        auto found = characteristicOf(peripheral, characteristic);
        // Counts only a report answering a pending enable; reports following an unsubscribe are
        // ignored.
        if (!found.characteristic || !found.characteristic->enabling) return;
        auto& item = *found.characteristic;
        item.enabling = false;
        // Moved out first, so the replies are answered from a local list once the state is
        // settled.
        auto starts = std::move(item.notifyStarts);
        item.notifyStarts.clear();
        if (error || !characteristic->isNotifying()) {
            // A refusal drops every subscriber, including those that joined while waiting.
            item.notifyClients.clear();
            for (auto& start : starts) start.returnError(bluezError("Failed", error ? error->message : "Not notifying"));
            return;
        }
        if (item.notifyClients.empty()) {
            // Every client stopped while the subscription was being made.
            peripheral->setNotifyValue(false, characteristic);
        } else {
            setNotifying(item, true);
        }
        for (auto& start : starts) start.returnResults();
    }

    void on_peripheralDidUpdateValue(const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                                  const std::shared_ptr<kit::ble::Characteristic>& characteristic,
                                  const std::optional<kit::ble::Error>& error) {
        auto found = characteristicOf(peripheral, characteristic);
        if (!found.characteristic) return;
        auto& item = *found.characteristic;
        // An error answers only the oldest read; a failed notification with no read waiting is
        // dropped.
        if (error) {
            if (!item.reads.empty()) {
                item.reads.front().returnError(bluezError("Failed", error->message));
                item.reads.pop_front();
            }
            return;
        }
        // A characteristic with no value is stored and returned as empty bytes.
        auto value = characteristic->value().value_or(Bytes{});
        {
            std::lock_guard lock(properties->mutex);
            auto entry = properties->characteristics.find(item.path);
            if (entry != properties->characteristics.end()) entry->second.value = value;
        }
        // A notification is signalled whether or not the value changed: each is news.
        item.object->emitPropertiesChangedSignal(kGattCharacteristicInterface, {"Value"});
        // Reads and notifications share this path, so a notification arriving while a read waits
        // answers that read with its value.
        if (!item.reads.empty()) {
            item.reads.front().returnResults(value);
            item.reads.pop_front();
        }
    }


    // The delegate messages, each kept from throwing into the radio's queue.
    void centralManagerDidUpdateState(kit::ble::CentralManager& manager) override {
        guarded([&] { on_centralManagerDidUpdateState(manager); });
    }
    void centralManagerDidDiscoverPeripheral(kit::ble::CentralManager& manager,
                                             const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                                             const kit::ble::AdvertisementData& advertisement,
                                             int rssi) override {
        guarded([&] { on_centralManagerDidDiscoverPeripheral(manager, peripheral, advertisement, rssi); });
    }
    void centralManagerDidConnectPeripheral(kit::ble::CentralManager& manager,
                                            const std::shared_ptr<kit::ble::Peripheral>& peripheral) override {
        guarded([&] { on_centralManagerDidConnectPeripheral(manager, peripheral); });
    }
    void centralManagerDidFailToConnectPeripheral(kit::ble::CentralManager& manager,
                                                  const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                                                  const std::optional<kit::ble::Error>& error) override {
        guarded([&] { on_centralManagerDidFailToConnectPeripheral(manager, peripheral, error); });
    }
    void centralManagerDidDisconnectPeripheral(kit::ble::CentralManager& manager,
                                               const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                                               const std::optional<kit::ble::Error>& error) override {
        guarded([&] { on_centralManagerDidDisconnectPeripheral(manager, peripheral, error); });
    }
    void peripheralDidDiscoverServices(const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                                       const std::optional<kit::ble::Error>& error) override {
        guarded([&] { on_peripheralDidDiscoverServices(peripheral, error); });
    }
    void peripheralDidDiscoverCharacteristics(const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                                              const std::shared_ptr<kit::ble::Service>& service,
                                              const std::optional<kit::ble::Error>& error) override {
        guarded([&] { on_peripheralDidDiscoverCharacteristics(peripheral, service, error); });
    }
    void peripheralDidUpdateNotificationState(const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                                              const std::shared_ptr<kit::ble::Characteristic>& characteristic,
                                              const std::optional<kit::ble::Error>& error) override {
        guarded([&] { on_peripheralDidUpdateNotificationState(peripheral, characteristic, error); });
    }
    void peripheralDidUpdateValue(const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                                  const std::shared_ptr<kit::ble::Characteristic>& characteristic,
                                  const std::optional<kit::ble::Error>& error) override {
        guarded([&] { on_peripheralDidUpdateValue(peripheral, characteristic, error); });
    }

    ~Impl() override {
        // The objects go first, so that no handler of theirs runs while the rest goes; the bus
        // (its thread joined) last.
        for (auto& [identifier, device] : devices) {
            for (auto& service : device.services) service->characteristics.clear();
            device.services.clear();
            device.object.reset();
        }
        devices.clear();
        adapter.reset();
        daemon.reset();
        root.reset();
        // Held calls are released unanswered, after the bus objects.
        held.clear();
        // Clears the delegate before the central goes, so no further callback reaches this Impl
        // while it is destroyed.
        if (central) central->setDelegate({});
        central.reset();
    }
};

std::unique_ptr<BlueZStandIn> BlueZStandIn::start(const std::string& address,
                                                  std::shared_ptr<kit::ble::SimulatedRadio> radio) {
    // Answers null when there is no radio, when no bus opens at address, or when the org.bluez
    // name or the objects fail; those last failures are logged.
    if (!radio) return nullptr;
    auto bus = kit::dbus::Bus::openAddress(address);
    if (!bus) return nullptr;
    auto impl = std::make_shared<Impl>();
    impl->bus = std::move(bus);
    impl->radio = radio;
    impl->queue = std::make_shared<kit::Queue>("bluez stand-in");
    // The adapter's power is known from the start, as BlueZ knows it.
    impl->properties->powered = radio->state() == kit::ble::ManagerState::PoweredOn;
    try {
        // The name and the objects are set up before the central exists, so the adapter is on the
        // bus before any radio callback.
        impl->bus->connection().requestName(kBlueZ);
        impl->startOnBus();
        impl->addAdapter();
    } catch (const sdbus::Error& error) {
        kit::logf("bluez stand-in: cannot serve org.bluez: %s", error.getMessage().c_str());
        return nullptr;
    }
    // Made last: from here delegate callbacks may run on the queue, with the adapter already in
    // place.
    impl->central = kit::ble::CentralManager::create(impl, impl->queue, radio);
    return std::make_unique<BlueZStandIn>(std::move(impl));
}

BlueZStandIn::BlueZStandIn(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

BlueZStandIn::~BlueZStandIn() = default;

namespace {

template <typename Work>
void post(const std::shared_ptr<BlueZStandIn::Impl>& impl, Work&& work) {
    std::weak_ptr<BlueZStandIn::Impl> weak = impl;
    impl->queue->async([weak, work = std::forward<Work>(work)]() mutable {
        if (auto self = weak.lock()) BlueZStandIn::Impl::guarded([&] { work(*self); });
    });
}

}  // namespace

void BlueZStandIn::setAdapterPresent(bool present) {
    post(impl_, [present](Impl& self) {
        if (present) {
            self.addAdapter();
            // After the adapter is added again, the radio's current state is replayed so Powered
            // and the scan match it.
            self.on_centralManagerDidUpdateState(*self.central);
        } else {
            self.removeAdapter();
        }
    });
}

void BlueZStandIn::setPowered(bool powered) {
    // Goes through the radio; the adapter's Powered follows when the radio reports its new state.
    post(impl_, [powered](Impl& self) { self.setRadioPower(powered); });
}

void BlueZStandIn::failNext(std::string member, std::string errorName) {
    // Written under the lock from the caller's thread, so the fault applies to the next such call
    // the queue handles, even one already waiting.
    std::lock_guard lock(impl_->faultMutex);
    impl_->faults[member].push_back({Impl::Fault::Fail, std::move(errorName)});
}

void BlueZStandIn::holdNext(std::string member) {
    std::lock_guard lock(impl_->faultMutex);
    impl_->faults[member].push_back({Impl::Fault::Hold, {}});
}

void BlueZStandIn::dropConnection(const kit::ble::SimulatedPeripheral& device) {
    for (const auto& peripheral : impl_->radio->peripherals()) {
        if (peripheral->identifier() == device.identifier()) peripheral->disconnect();
    }
}

void BlueZStandIn::removeDevice(const kit::ble::SimulatedPeripheral& device) {
    post(impl_, [identifier = device.identifier()](Impl& self) { self.removeDevice(identifier); });
}

// Computed from the identifier alone, so a test knows the path before the device is seen.
std::string BlueZStandIn::devicePath(const kit::ble::SimulatedPeripheral& device) const {
    return devicePathFor(device.identifier());
}

std::string BlueZStandIn::deviceAddress(const std::string& identifier) {
    // FNV-1a over the identifier; the top two bits set make it a random static address.
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : identifier) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    unsigned char bytes[6];
    // Takes the low six bytes of the hash, most significant first.
    for (int i = 0; i < 6; ++i) bytes[i] = static_cast<unsigned char>(hash >> (8 * (5 - i)));
    bytes[0] |= 0xC0;
    // The 17 characters of the address plus the terminator fill text exactly.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2],
                  bytes[3], bytes[4], bytes[5]);
    return text;
}

std::string BlueZStandIn::devicePathFor(const std::string& identifier) {
    std::string path = std::string(kAdapterPath) + "/dev_" + deviceAddress(identifier);
    // ':' is not allowed in a D-Bus object path, so address "C1:23:45:67:89:AB" gives a path
    // ending in "dev_C1_23_45_67_89_AB".
    for (auto& c : path) {
        if (c == ':') c = '_';
    }
    return path;
}

}  // namespace sim
