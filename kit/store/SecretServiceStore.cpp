#include "kit/store/SecretServiceStore.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "kit/core/Log.h"

namespace kit {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;

// Cancels its cancellable once `seconds` have passed, unless it is gone first. The libsecret
// calls made with it then return with G_IO_ERROR_CANCELLED.
class Deadline {
public:
    explicit Deadline(double seconds) : seconds_(seconds), cancellable_(g_cancellable_new()) {
        watchdog_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!finished_.wait_for(lock, std::chrono::duration<double>(seconds_),
                                    [this] { return done_; })) {
                g_cancellable_cancel(cancellable_.get());
            }
        });
    }
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        finished_.notify_one();
        watchdog_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_.get(); }

    // What went wrong in a call to the service, for a log line: the time-out, or the error's
    // name, never its text. libsecret strips the "GDBus.Error:" mark from the errors the
    // service sends, and a service can name an error of any domain (GLib maps
    // "org.gtk.GDBus.UnmappedGError.Quark.*" names back to their domain and code) with a text
    // of its own, so no error's text is known to be ours. Those of D-Bus and of the Secret
    // Service go by their D-Bus name, any other by its domain and code.
    std::string describe(const GError* error) const {
        if (g_cancellable_is_cancelled(cancellable_.get())) return timedOut();
        if (!error) return "no answer";
        if (error->domain == G_DBUS_ERROR || error->domain == SECRET_ERROR) {
            gchar* name = g_dbus_error_encode_gerror(error);
            std::string text = std::string("D-Bus error ") + (name ? name : "without a name");
            g_free(name);
            return text;
        }
        if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_DBUS_ERROR) {
            return "an error of the Secret Service's own";
        }
        const char* domain = g_quark_to_string(error->domain);
        return "error " + std::to_string(error->code) + " of " + (domain ? domain : "no domain");
    }

    // What went wrong before any service was asked (reaching the bus): the time-out, or the
    // error's text, which is GLib's own.
    std::string describeLocal(const GError* error) const {
        if (g_cancellable_is_cancelled(cancellable_.get())) return timedOut();
        if (!error || !error->message) return "no answer";
        return error->message;
    }

private:
    std::string timedOut() const {
        char text[96];
        std::snprintf(text, sizeof text, "the Secret Service did not answer within %g s", seconds_);
        return text;
    }

    double seconds_;
    GObjectPtr<GCancellable> cancellable_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread watchdog_;
};

// More than any item the app keeps. A larger one is not saved, and one the service serves is
// not taken: another owner of the service's name can serve any data, and a password that long
// stalls every screen that shows it.
constexpr std::size_t kMaxItemSize = 64 * 1024;

// Whether the session bus has an address to reach it by, without GLib trying to start one.
bool sessionBusConfigured() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    std::error_code error;
    return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", error);
}

// D-Bus texts are UTF-8 without NUL; anything else is refused before GLib sees it.
bool isBusText(std::string_view text) {
    return text.find('\0') == std::string_view::npos &&
           g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

std::string nameOf(std::string_view service, std::string_view account) {
    std::string name(service);
    if (account != service) {
        name += " / ";
        name += account;
    }
    return name;
}

// Whether an item of the pair with `size` bytes of data can be saved; logs why not.
bool acceptable(std::string_view service, std::string_view account, std::size_t size) {
    if (!isBusText(service) || !isBusText(account)) {
        kit::log("Keychain item not saved: its service or account is not UTF-8 text");
        return false;
    }
    if (size > kMaxItemSize) {
        kit::logf("Keychain item not saved: it is larger than any the app keeps (%zu bytes)", size);
        return false;
    }
    return true;
}

std::function<void()>& stepHook() {
    static std::function<void()> hook;
    return hook;
}

// One step of a save, delete or move is kept: the keyring or the file store changed.
void step() {
    if (const auto& hook = stepHook()) hook();
}

// The default collection (the login keyring), locked or not; none, with `reason`, when the
// service has none or does not say.
GObjectPtr<SecretCollection> defaultCollection(SecretService* service, const Deadline& deadline,
                                               std::string& reason) {
    GError* raw = nullptr;
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), &raw));
    ErrorPtr error(raw);
    if (!collection) {
        reason = error ? deadline.describe(error.get()) : "the Secret Service has no default keyring";
    }
    return collection;
}

// The file store in place of a Secret Service that is away for this run. The Secret Service
// may hold the item from an earlier run, which this run does not see; a removal is remembered
// so that the next start with it removes that copy too, instead of bringing back a log-in the
// user has left.
class FileStoreInPlaceOfSecretService final : public KeychainStore {
public:
    explicit FileStoreInPlaceOfSecretService(FileKeychainStore& files) : files_(files) {}

    bool save(std::string_view service, std::string_view account,
              std::span<const std::uint8_t> data) override {
        return files_.save(service, account, data);
    }
    std::optional<Bytes> load(std::string_view service, std::string_view account) override {
        return files_.load(service, account);
    }
    KeychainRead loadItem(std::string_view service, std::string_view account) override {
        return files_.loadItem(service, account);
    }
    // The removal is remembered before the file goes: the keyring's copy, older, must not come
    // back at the next start meanwhile.
    bool remove(std::string_view service, std::string_view account) override {
        if (!files_.remembersRemoval(service, account)) {
            if (!files_.rememberRemoval(service, account)) return false;
            step();
        }
        if (!files_.contains(service, account)) return true;
        if (!files_.remove(service, account)) return false;
        step();
        return true;
    }

private:
    FileKeychainStore& files_;
};

}  // namespace

struct SecretServiceStore::State {
    Options options;
    GObjectPtr<SecretService> service;
    SecretSchema schema{};

    TablePtr attributes(std::string_view serviceName, std::string_view account) const {
        TablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
        g_hash_table_insert(table.get(), g_strdup("service"),
                            g_strndup(serviceName.data(), serviceName.size()));
        g_hash_table_insert(table.get(), g_strdup("account"), g_strndup(account.data(), account.size()));
        return table;
    }

    // The default collection when it is there and unlocked; none, with `reason` (and `locked`
    // set when that is why), otherwise.
    GObjectPtr<SecretCollection> unlockedCollection(const Deadline& deadline, std::string& reason,
                                                    bool* locked = nullptr) const {
        auto collection = defaultCollection(service.get(), deadline, reason);
        if (!collection) return nullptr;
        if (secret_collection_get_locked(collection.get())) {
            reason = "the keyring is locked";
            if (locked) *locked = true;
            return nullptr;
        }
        return collection;
    }

    // The items of the pair in `collection`; none, with `reason`, when the search fails.
    std::optional<ItemList> search(SecretCollection* collection, std::string_view serviceName,
                                   std::string_view account, SecretSearchFlags flags,
                                   const Deadline& deadline, std::string& reason) const {
        auto table = attributes(serviceName, account);
        GError* raw = nullptr;
        ItemList items(secret_collection_search_sync(collection, &schema, table.get(), flags,
                                                     deadline.cancellable(), &raw));
        ErrorPtr error(raw);
        if (error) {
            reason = deadline.describe(error.get());
            return std::nullopt;
        }
        return items;
    }
};

SecretServiceStore::SecretServiceStore(std::unique_ptr<State> state, FileKeychainStore& files)
    : state_(std::move(state)), files_(files) {}

SecretServiceStore::~SecretServiceStore() = default;

std::shared_ptr<SecretServiceStore> SecretServiceStore::connect(const Options& options,
                                                                std::string* reason) {
    if (!sessionBusConfigured()) {
        if (reason) *reason = "no session bus";
        return nullptr;
    }
    Deadline deadline(options.connectSeconds);
    GError* raw = nullptr;
    // GLib's one connection to the session bus, which libsecret uses too. The app outlives the
    // bus if it must: GLib's default is to end the process when the bus closes.
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &raw));
    ErrorPtr busError(raw);
    if (!bus || busError) {
        if (reason) *reason = "no session bus: " + deadline.describeLocal(busError.get());
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    // Opening the session transfers nothing yet but is a call the service must answer.
    raw = nullptr;
    GObjectPtr<SecretService> service(secret_service_open_sync(
        SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &raw));
    ErrorPtr error(raw);
    if (!service || error) {
        if (reason) *reason = deadline.describe(error.get());
        return nullptr;
    }
    // Without a default keyring the items have nowhere to go: making one asks the person for
    // its password, which the store never does. Locked, it is there.
    std::string noCollection;
    if (!defaultCollection(service.get(), deadline, noCollection)) {
        if (reason) *reason = noCollection;
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->options = options;
    state->service = std::move(service);
    state->schema.name = state->options.schemaName.c_str();
    state->schema.flags = SECRET_SCHEMA_NONE;
    state->schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    state->schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    state->schema.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return std::make_shared<SecretServiceStore>(std::move(state), Keychain::fileStore());
}

bool SecretServiceStore::installWhenPresent(const Options& options, const std::vector<ItemName>& items) {
    std::string reason;
    auto store = connect(options, &reason);
    if (!store) {
        kit::logf("Keychain: no Secret Service (%s); items are kept in the file store", reason.c_str());
        Keychain::install(std::make_shared<FileStoreInPlaceOfSecretService>(Keychain::fileStore()));
        return false;
    }
    store->moveFromFileStore(Keychain::fileStore(), items);
    Keychain::install(store);
    return true;
}

void SecretServiceStore::setStepHookForTesting(std::function<void()> hook) { stepHook() = std::move(hook); }

bool SecretServiceStore::save(std::string_view service, std::string_view account,
                              std::span<const std::uint8_t> data) {
    return saveItem(service, account, data).done();
}

std::optional<Bytes> SecretServiceStore::load(std::string_view service, std::string_view account) {
    return loadItem(service, account).data;
}

bool SecretServiceStore::remove(std::string_view service, std::string_view account) {
    return removeItem(service, account).done();
}

KeychainOutcome SecretServiceStore::saveItem(std::string_view service, std::string_view account,
                                             std::span<const std::uint8_t> data) {
    if (!acceptable(service, account, data.size())) return {KeychainStatus::Failed};
    const bool copyLeft = files_.contains(service, account);
    if (copyLeft) {
        if (auto previous = files_.load(service, account)) return saveOverFileCopy(service, account, data, *previous);
    }
    if (files_.remembersRemoval(service, account)) {
        if (auto settled = settleBeforeSave(service, account); !settled.done()) return settled;
    }
    auto stored = store(service, account, data);
    // A file that does not open never moves; it goes once the item it stands for is stored.
    if (stored.done() && copyLeft && files_.remove(service, account)) step();
    return stored;
}

// Whether the keyring takes writes now; logs why not.
KeychainOutcome SecretServiceStore::writable() {
    Deadline deadline(state_->options.callSeconds);
    std::string reason;
    bool locked = false;
    if (!state_->unlockedCollection(deadline, reason, &locked)) {
        kit::logf("Keychain item not saved: %s", reason.c_str());
        return {KeychainStatus::Failed, locked};
    }
    return {};
}

// A remembered removal without an item file is still to be carried out on the keyring's copy:
// left as it is, the next start would delete the item being saved. The keyring's copy goes
// first, then the removal, then the item is stored: every step leaves the log-out or the new
// item. A keyring that cannot be written stops it before anything changes.
KeychainOutcome SecretServiceStore::settleBeforeSave(std::string_view service, std::string_view account) {
    if (auto open = writable(); !open.done()) return open;
    std::string reason;
    bool locked = false;
    if (!deleteFromKeyring(service, account, reason, locked)) {
        kit::logf("Keychain item not saved: %s", reason.c_str());
        return {KeychainStatus::Failed, locked};
    }
    if (!files_.forgetRemoval(service, account)) return {KeychainStatus::Failed};
    step();
    return {};
}

// An item file left by a refused move holds data newer than the keyring's, and moves over it at
// the next start; a removal remembered beside it is of the keyring's copy. The new data takes
// the file's place first, so that from then on every step leaves the new item where the next
// start takes it: in the file, which it moves over the keyring's copy, and then in the keyring
// with nothing left against it once the removal, then the file, are gone. Before that step the
// previous file is as it was. A keyring that cannot be written stops it before anything
// changes, and one that refuses the item gets the previous file back.
KeychainOutcome SecretServiceStore::saveOverFileCopy(std::string_view service, std::string_view account,
                                                     std::span<const std::uint8_t> data, const Bytes& previous) {
    if (auto open = writable(); !open.done()) return open;
    if (!files_.save(service, account, data)) return {KeychainStatus::Failed};
    step();
    if (auto stored = store(service, account, data); !stored.done()) {
        if (files_.save(service, account, previous)) step();
        return stored;
    }
    if (files_.remembersRemoval(service, account)) {
        // Left, the item does not load in this run; the next start moves the file and forgets it.
        if (!files_.forgetRemoval(service, account)) return {KeychainStatus::Failed};
        step();
    }
    // A file left behind holds the item the keyring holds: the next start moves it again.
    if (files_.remove(service, account)) step();
    return {};
}

KeychainOutcome SecretServiceStore::store(std::string_view service, std::string_view account,
                                          std::span<const std::uint8_t> data) {
    if (!acceptable(service, account, data.size())) return {KeychainStatus::Failed};
    Deadline deadline(state_->options.callSeconds);
    std::string reason;
    bool locked = false;
    auto collection = state_->unlockedCollection(deadline, reason, &locked);
    if (!collection) {
        kit::logf("Keychain item not saved: %s", reason.c_str());
        return {KeychainStatus::Failed, locked};
    }
    static const char kEmpty[] = "";
    ValuePtr value(secret_value_new(
        data.empty() ? kEmpty : reinterpret_cast<const gchar*>(data.data()),
        static_cast<gssize>(data.size()), "application/octet-stream"));
    const std::string label = state_->options.labelPrefix + ": " + nameOf(service, account);
    auto table = state_->attributes(service, account);
    GError* raw = nullptr;
    // Replacing matches the item by its attributes and changes it in place: a failed save
    // leaves the previous data.
    GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), &state_->schema, table.get(),
                                                        label.c_str(), value.get(), SECRET_ITEM_CREATE_REPLACE,
                                                        deadline.cancellable(), &raw));
    ErrorPtr error(raw);
    if (!item || error) {
        kit::logf("Keychain item not saved: %s", deadline.describe(error.get()).c_str());
        return {KeychainStatus::Failed};
    }
    step();
    return {};
}

KeychainRead SecretServiceStore::loadItem(std::string_view service, std::string_view account) {
    // Removed while the Secret Service was away or refused the removal: the item here is one
    // the user has left, until the removal is carried out.
    if (files_.remembersRemoval(service, account)) return {};
    return fetch(service, account);
}

KeychainRead SecretServiceStore::fetch(std::string_view service, std::string_view account) {
    // No such item can have been stored.
    if (!isBusText(service) || !isBusText(account)) return {};
    const KeychainRead unreadable{{KeychainStatus::Failed}, std::nullopt};
    Deadline deadline(state_->options.callSeconds);
    std::string reason;
    bool locked = false;
    auto collection = state_->unlockedCollection(deadline, reason, &locked);
    std::optional<ItemList> items;
    if (collection) items = state_->search(collection.get(), service, account, SECRET_SEARCH_NONE, deadline, reason);
    if (!items) {
        kit::logf("Keychain item not readable: %s", reason.c_str());
        return {{KeychainStatus::Failed, locked}, std::nullopt};
    }
    if (!*items) return {};
    auto* item = SECRET_ITEM(items->get()->data);
    if (secret_item_get_locked(item)) {
        kit::log("Keychain item not readable: the item is locked");
        return {{KeychainStatus::Failed, true}, std::nullopt};
    }
    GError* raw = nullptr;
    const bool loaded = secret_item_load_secret_sync(item, deadline.cancellable(), &raw);
    ErrorPtr error(raw);
    ValuePtr value(loaded && !error ? secret_item_get_secret(item) : nullptr);
    if (!value) {
        kit::logf("Keychain item not readable: %s", deadline.describe(error.get()).c_str());
        return unreadable;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (!bytes) return {{}, Bytes()};
    if (length > kMaxItemSize) {
        kit::logf("Keychain item not readable: it is larger than any the app keeps (%zu bytes)",
                  static_cast<std::size_t>(length));
        return unreadable;
    }
    return {{}, Bytes(reinterpret_cast<const std::uint8_t*>(bytes),
                      reinterpret_cast<const std::uint8_t*>(bytes) + length)};
}

bool SecretServiceStore::deleteFromKeyring(std::string_view service, std::string_view account,
                                           std::string& reason, bool& locked) {
    Deadline deadline(state_->options.callSeconds);
    auto collection = state_->unlockedCollection(deadline, reason, &locked);
    std::optional<ItemList> items;
    if (collection) items = state_->search(collection.get(), service, account, SECRET_SEARCH_ALL, deadline, reason);
    if (!items) return false;
    for (GList* entry = items->get(); entry; entry = entry->next) {
        GError* raw = nullptr;
        const bool deleted = secret_item_delete_sync(SECRET_ITEM(entry->data), deadline.cancellable(), &raw);
        ErrorPtr error(raw);
        if (!deleted || error) {
            reason = deadline.describe(error.get());
            return false;
        }
        step();
    }
    return true;
}

KeychainOutcome SecretServiceStore::removeItem(std::string_view service, std::string_view account) {
    // No such item can have been stored.
    if (!isBusText(service) || !isBusText(account)) return {};
    // A copy left in the file store (its move refused) is of the item being removed: it goes
    // whatever the Secret Service answers, or the next start would move it back. The removal is
    // remembered before the copy goes, so that the keyring's own copy, older still, cannot
    // come back at the next start meanwhile.
    bool copyGone = true;
    if (files_.contains(service, account)) {
        if (!files_.remembersRemoval(service, account) && files_.rememberRemoval(service, account)) step();
        copyGone = files_.remove(service, account);
        if (copyGone) step();
    }
    std::string reason;
    bool locked = false;
    if (!deleteFromKeyring(service, account, reason, locked)) {
        kit::logf("Keychain item not deleted: %s", reason.c_str());
        // Kept for the next start, and until then the item does not load.
        bool kept = files_.remembersRemoval(service, account);
        if (!kept && (kept = files_.rememberRemoval(service, account))) step();
        return {kept && copyGone ? KeychainStatus::Pending : KeychainStatus::Failed, locked};
    }
    // A removal left behind (its file cannot be deleted) removes nothing more: the keyring no
    // longer holds the item, and the next save or start clears it.
    if (files_.remembersRemoval(service, account) && files_.forgetRemoval(service, account)) step();
    return {copyGone ? KeychainStatus::Done : KeychainStatus::Failed};
}

std::size_t SecretServiceStore::moveFromFileStore(FileKeychainStore& files, const std::vector<ItemName>& items) {
    std::size_t moved = 0;
    for (const auto& [service, account] : items) {
        const std::string name = nameOf(service, account);
        if (!files.contains(service, account)) {
            if (!files.remembersRemoval(service, account)) continue;
            // Removed while the Secret Service was away: its copy goes too.
            if (!removeItem(service, account).done()) {
                kit::logf("Keychain item %s not removed from the Secret Service; tried again at the next start",
                          name.c_str());
                continue;
            }
            kit::logf("Keychain item %s removed from the Secret Service, as it was from the file store", name.c_str());
            continue;
        }
        auto data = files.load(service, account);
        if (!data) {
            kit::logf("Keychain item %s not moved to the Secret Service: it does not open; it stays in the file store",
                      name.c_str());
            continue;
        }
        if (!store(service, account, *data).done()) {
            kit::logf("Keychain item %s not moved to the Secret Service; it stays in the file store", name.c_str());
            continue;
        }
        // The file goes only once the Secret Service is seen to hold the item.
        if (fetch(service, account).data != data) {
            kit::logf("Keychain item %s not moved to the Secret Service: it does not hold what it saved; it stays in "
                      "the file store",
                      name.c_str());
            continue;
        }
        // The removal goes before the file: a removal left without its file would delete the
        // item just moved at the next start, while a file left without its removal only moves
        // again.
        if (files.remembersRemoval(service, account)) {
            if (!files.forgetRemoval(service, account)) {
                kit::logf("Keychain item %s not moved to the Secret Service: its removal stays; it stays in the "
                          "file store",
                          name.c_str());
                continue;
            }
            step();
        }
        if (files.remove(service, account)) step();
        ++moved;
        kit::logf("Keychain item %s moved from the file store to the Secret Service", name.c_str());
    }
    files.removeDeviceKeyWhenEmpty();
    return moved;
}

}  // namespace kit
