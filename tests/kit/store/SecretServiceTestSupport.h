#pragma once
// A private session bus for the whole test program, named by DBUS_SESSION_BUS_ADDRESS before
// anything in the process uses GLib's session bus (GLib keeps one connection per process), and
// gnome-keyring-daemon started on it, unlocked, with a home of its own.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/RunLoop.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/dbus/Bus.h"
#include "kit/store/Keychain.h"
#include "tests/support/PrivateBus.h"

namespace secrettest {

constexpr const char* kSecretsName = "org.freedesktop.secrets";
constexpr const char* kKeyringPassword = "keyring-password";

// A saved log-in's archive whose password shows if it ever reaches a log line.
inline kit::Bytes loginRecord(const std::string& password) {
    return *kit::Keychain::archive(kit::Value{{"com.tarnwell.app.username", "13800138000"},
                                              {"com.tarnwell.app.password", password}});
}

// The bus every test of the program uses.
class SessionBusEnvironment : public testing::Environment {
public:
    static nbtest::PrivateBus& bus() { return *bus_; }

    void SetUp() override {
        bus_ = std::make_unique<nbtest::PrivateBus>();
        ASSERT_TRUE(bus_->started()) << bus_->error();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    }
    void TearDown() override { bus_.reset(); }

private:
    static inline std::unique_ptr<nbtest::PrivateBus> bus_;
};

// The unique name that owns `name` on the bus now, or "" (bounded by `bound` seconds).
inline std::string ownerOf(const std::string& name, double bound) {
    auto bus = kit::dbus::Bus::openAddress(SessionBusEnvironment::bus().address());
    if (!bus) return {};
    auto daemon = sdbus::createProxy(bus->connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus");
    std::string owner;
    try {
        daemon->callMethod("GetNameOwner")
            .onInterface("org.freedesktop.DBus")
            .withTimeout(kit::dbus::timeout(bound))
            .withArguments(name)
            .storeResultsTo(owner);
    } catch (const sdbus::Error&) {
        return {};
    }
    return owner;
}

// Waits (bounded, on the bus's answers, no sleeping) until `name` has an owner on the bus other
// than `previous`. Needs a run loop (kit::TaskEnvironment).
inline bool waitForOwner(const kit::TaskEnvironment& env, const std::string& name, const std::string& previous,
                         double bound) {
    auto bus = kit::dbus::Bus::openAddress(SessionBusEnvironment::bus().address());
    if (!bus) return false;
    auto daemon = sdbus::createProxy(bus->connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus");
    auto owned = std::make_shared<std::atomic<bool>>(false);
    daemon->uponSignal("NameOwnerChanged")
        .onInterface("org.freedesktop.DBus")
        .call([owned, name, previous](const std::string& changed, const std::string&, const std::string& owner) {
            if (changed == name && !owner.empty() && owner != previous) {
                *owned = true;
                kit::RunLoop::post([] {});
            }
        });
    daemon->finishRegistration();
    // Asked after subscribing, so that an owner that came first is seen too.
    daemon->callMethodAsync("GetNameOwner")
        .onInterface("org.freedesktop.DBus")
        .withArguments(name)
        .uponReplyInvoke([owned, previous](const sdbus::Error* error, const std::string& owner) {
            if (!error && owner != previous) *owned = true;
            kit::RunLoop::post([] {});
        });
    return env.runUntil([&] { return owned->load(); }, bound);
}

// A session with the Secret Service of the program's bus, through libsecret.
struct ServiceHandle {
    SecretService* service = nullptr;
    ServiceHandle() {
        service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr,
                                           nullptr);
    }
    ~ServiceHandle() {
        if (service) g_object_unref(service);
    }
};

// The data of the pair's item as the keyring holds it, read with libsecret directly.
inline std::optional<kit::Bytes> storedData(std::string_view service, std::string_view account) {
    ServiceHandle handle;
    if (!handle.service) return std::nullopt;
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    const std::string serviceText(service), accountText(account);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(serviceText.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(accountText.c_str()));
    GList* found = secret_service_search_sync(handle.service, nullptr, attributes,
                                              SECRET_SEARCH_LOAD_SECRETS, nullptr, nullptr);
    g_hash_table_unref(attributes);
    std::optional<kit::Bytes> data;
    if (found) {
        if (SecretValue* value = secret_item_get_secret(SECRET_ITEM(found->data))) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            data = kit::Bytes(bytes, bytes + length);
            secret_value_unref(value);
        }
    }
    g_list_free_full(found, g_object_unref);
    return data;
}

// gnome-keyring-daemon on the program's bus with its login keyring unlocked, in a folder of its
// own (so that each keyring starts empty), stopped when the object goes. Without a login keyring
// it is the daemon a desktop starts on demand when no log-in unlocked one: it has no default
// keyring until someone makes one.
class Keyring {
public:
    enum class Login { unlocked, none };

    explicit Keyring(const kit::TaskEnvironment& env, Login login = Login::unlocked) : env_(env), login_(login) {
        static int count = 0;
        home_ = SessionBusEnvironment::bus().folder() / ("keyring-" + std::to_string(++count));
        start();
    }
    ~Keyring() { stop(); }
    Keyring(const Keyring&) = delete;
    Keyring& operator=(const Keyring&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& error() const { return error_; }

    // Stops the daemon and starts it again on the same files: the login keyring is unlocked
    // again with its password, as at the next log-in to the desktop.
    bool restart() {
        const std::string previous = ownerOf(kSecretsName, 5.0);
        stop();
        return start(previous);
    }

    // Stops the daemon: the desktop's keyring is gone until restart().
    void stop() {
        if (pid_ > 0) SessionBusEnvironment::bus().stop(pid_);
        pid_ = -1;
    }

private:
    bool start(const std::string& previous = {}) {
        auto& bus = SessionBusEnvironment::bus();
        for (const char* sub : {"home", "data", "config", "runtime"}) {
            std::filesystem::create_directories(home_ / sub);
            std::filesystem::permissions(home_ / sub, std::filesystem::perms::owner_all);
        }
        std::vector<std::string> argv = {"gnome-keyring-daemon", "--foreground", "--components=secrets"};
        if (login_ == Login::unlocked) argv.push_back("--unlock");
        pid_ = bus.spawn(argv,
                         {{"HOME", (home_ / "home").string()},
                          {"XDG_DATA_HOME", (home_ / "data").string()},
                          {"XDG_CONFIG_HOME", (home_ / "config").string()},
                          {"XDG_RUNTIME_DIR", (home_ / "runtime").string()}},
                         login_ == Login::unlocked ? kKeyringPassword : "");
        if (pid_ <= 0) {
            error_ = bus.error();
            return false;
        }
        if (!waitForOwner(env_, kSecretsName, previous, 10.0)) {
            error_ = "gnome-keyring-daemon did not take " + std::string(kSecretsName) + " within 10 s";
            stop();
            return false;
        }
        return true;
    }
    const kit::TaskEnvironment& env_;
    Login login_;
    std::filesystem::path home_;
    pid_t pid_ = -1;
    std::string error_;
};

}  // namespace secrettest
