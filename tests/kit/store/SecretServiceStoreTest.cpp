#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>

#include "SecretServiceTestSupport.h"
#include "StoreTestSupport.h"
#include "kit/core/Log.h"
#include "kit/store/Files.h"
#include "kit/store/Keychain.h"
#include "kit/store/ScopedDataFolder.h"
#include "kit/store/SecretServiceStore.h"

using kit::Bytes;
using kit::FileKeychainStore;
using kit::Keychain;
using kit::SecretServiceStore;

namespace {

const auto* const sessionBus = testing::AddGlobalTestEnvironment(new secrettest::SessionBusEnvironment);

constexpr std::string_view kKey = "com.tarnwell.app.usernamepassword";
constexpr const char* kSchema = "com.example.keychaintest.Keychain";
constexpr const char* kLoginCollection = "/org/freedesktop/secrets/collection/login";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kItemInterface = "org.freedesktop.Secret.Item";
constexpr const char* kStandInItem = "/org/freedesktop/secrets/collection/login/1";

using storetest::bytesOf;

SecretServiceStore::Options options(double seconds = 10) {
    SecretServiceStore::Options result;
    result.schemaName = kSchema;
    result.labelPrefix = "Keychain test";
    result.connectSeconds = seconds;
    result.callSeconds = seconds;
    return result;
}

using secrettest::loginRecord;
using secrettest::ServiceHandle;
using secrettest::storedData;

bool holdsItemFiles(const kit::ScopedDataFolder& sandbox) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.path() / "keychain", error)) {
        if (entry.path().extension() == ".item") return true;
    }
    return false;
}

// What the Secret Service holds, read with libsecret directly: a person's keyring manager.
struct StoredItem {
    std::string path;
    std::string label;
    std::map<std::string, std::string> attributes;
};

std::vector<StoredItem> itemsOfService(std::string_view service) {
    ServiceHandle handle;
    if (!handle.service) return {};
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    const std::string value(service);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(value.c_str()));
    GList* found = secret_service_search_sync(handle.service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
    g_hash_table_unref(attributes);
    std::vector<StoredItem> items;
    for (GList* entry = found; entry; entry = entry->next) {
        auto* item = SECRET_ITEM(entry->data);
        StoredItem stored;
        stored.path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
        gchar* label = secret_item_get_label(item);
        stored.label = label ? label : "";
        g_free(label);
        GHashTable* table = secret_item_get_attributes(item);
        GHashTableIter it;
        gpointer key, text;
        g_hash_table_iter_init(&it, table);
        while (g_hash_table_iter_next(&it, &key, &text))
            stored.attributes[static_cast<const char*>(key)] = static_cast<const char*>(text);
        g_hash_table_unref(table);
        items.push_back(std::move(stored));
    }
    g_list_free_full(found, g_object_unref);
    return items;
}

// Whatever the file store's folder holds: items and any other trace of them.
std::size_t entriesOfFileStore(const kit::ScopedDataFolder& sandbox) {
    std::error_code error;
    std::size_t count = 0;
    std::filesystem::directory_iterator it(sandbox.path() / "keychain", error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) ++count;
    return count;
}

// Locks the login keyring as a person does from the keyring manager.
bool lockLoginKeyring() {
    ServiceHandle handle;
    if (!handle.service) return false;
    SecretCollection* login = secret_collection_for_alias_sync(handle.service, SECRET_COLLECTION_DEFAULT,
                                                               SECRET_COLLECTION_NONE, nullptr, nullptr);
    if (!login) return false;
    GList* objects = g_list_append(nullptr, login);
    const int locked = secret_service_lock_sync(handle.service, objects, nullptr, nullptr, nullptr);
    g_list_free(objects);
    g_object_unref(login);
    return locked == 1;
}

class SecretServiceKeychain : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(keyring_.running()) << keyring_.error(); }
    void TearDown() override { Keychain::install(nullptr); }

    kit::TaskEnvironment env_;
    kit::ScopedDataFolder sandbox_;
    secrettest::Keyring keyring_{env_};
};

TEST_F(SecretServiceKeychain, SavesLoadsAndDeletesItemsInTheLoginKeyringUnderTheAppsSchema) {
    auto store = SecretServiceStore::connect(options(), nullptr);
    ASSERT_NE(store, nullptr);

    EXPECT_FALSE(store->load(kKey, kKey));
    const Bytes binary = {'b', 0, 'p', 'l', 0xFF, 0, 'x'};
    ASSERT_TRUE(store->save(kKey, kKey, bytesOf("first")));
    ASSERT_TRUE(store->save(kKey, kKey, binary));
    ASSERT_TRUE(store->save(kKey, "other account", bytesOf("third")));
    ASSERT_TRUE(store->save("empty", "empty", Bytes()));

    EXPECT_EQ(store->load(kKey, kKey), binary);
    EXPECT_EQ(store->load(kKey, "other account"), bytesOf("third"));
    EXPECT_EQ(store->load("empty", "empty"), Bytes());
    EXPECT_FALSE(store->load("other service", kKey));
    EXPECT_TRUE(store->loadItem("other service", kKey).outcome.done()) << "no item is no failure";

    // Saving twice replaced the item: one per pair, in the login keyring, readable by a person.
    auto items = itemsOfService(kKey);
    ASSERT_EQ(items.size(), 2u);
    std::map<std::string, StoredItem> byAccount;
    for (auto& item : items) byAccount[item.attributes["account"]] = item;
    const auto& record = byAccount[std::string(kKey)];
    EXPECT_EQ(record.path.rfind(std::string(kLoginCollection) + "/", 0), 0u) << record.path;
    EXPECT_EQ(record.label, "Keychain test: com.tarnwell.app.usernamepassword");
    EXPECT_EQ(record.attributes.at("xdg:schema"), kSchema);
    EXPECT_EQ(byAccount["other account"].label,
              "Keychain test: com.tarnwell.app.usernamepassword / other account");

    EXPECT_TRUE(store->remove(kKey, kKey));
    EXPECT_FALSE(store->load(kKey, kKey));
    EXPECT_EQ(store->load(kKey, "other account"), bytesOf("third"));
    EXPECT_TRUE(store->remove(kKey, kKey));  // deleting what is gone is fine

    // Names D-Bus cannot carry are refused, not sent.
    kit::LogCapture log;
    EXPECT_FALSE(store->save("bad \xFF name", kKey, bytesOf("x")));
    EXPECT_FALSE(store->load(std::string_view("nul\0inside", 10), kKey));
    EXPECT_TRUE(log.contains("not UTF-8 text"));

    // The file store was never touched.
    EXPECT_FALSE(std::filesystem::exists(sandbox_.path() / "keychain"));
    EXPECT_FALSE(std::filesystem::exists(Keychain::deviceKeyPath()));
}

TEST_F(SecretServiceKeychain, ItemsOfTheFileStoreMoveAtTheFirstStartAndTheirFilesGo) {
    FileKeychainStore& files = Keychain::fileStore();
    ASSERT_TRUE(files.save(kKey, kKey, loginRecord("moved-secret")));
    ASSERT_TRUE(files.save("other", "account", bytesOf("other data")));
    ASSERT_TRUE(std::filesystem::exists(Keychain::deviceKeyPath()));

    kit::LogCapture log;
    const std::vector<SecretServiceStore::ItemName> items = {
        {std::string(kKey), std::string(kKey)}, {"other", "account"}, {"never", "saved"}};
    ASSERT_TRUE(SecretServiceStore::installWhenPresent(options(), items));

    EXPECT_EQ(Keychain::load(kKey, kKey), loginRecord("moved-secret"));
    EXPECT_EQ(Keychain::load("other", "account"), bytesOf("other data"));
    EXPECT_EQ(itemsOfService(kKey).size(), 1u);
    EXPECT_FALSE(holdsItemFiles(sandbox_)) << "the item files are gone";
    EXPECT_FALSE(std::filesystem::exists(Keychain::deviceKeyPath())) << "and the key with them";
    EXPECT_TRUE(log.contains("moved from the file store to the Secret Service"));
    EXPECT_FALSE(log.contains("moved-secret"));

    // The keychain now writes to the Secret Service only; the next start moves nothing.
    ASSERT_TRUE(Keychain::save(kKey, kKey, loginRecord("newer")));
    EXPECT_FALSE(holdsItemFiles(sandbox_));
    log.clear();
    ASSERT_TRUE(SecretServiceStore::installWhenPresent(options(), items));
    EXPECT_EQ(Keychain::load(kKey, kKey), loginRecord("newer"));
    EXPECT_FALSE(log.contains("moved"));
}

TEST_F(SecretServiceKeychain, AnItemWhoseMoveFailsStaysInTheFileStoreUntilTheNextStart) {
    FileKeychainStore& files = Keychain::fileStore();
    ASSERT_TRUE(files.save(kKey, kKey, loginRecord("kept-secret")));
    ASSERT_TRUE(lockLoginKeyring());

    const std::vector<SecretServiceStore::ItemName> items = {{std::string(kKey), std::string(kKey)}};
    {
        kit::LogCapture log;
        ASSERT_TRUE(SecretServiceStore::installWhenPresent(options(), items));
        EXPECT_TRUE(log.contains("Keychain item com.tarnwell.app.usernamepassword not moved"));
        EXPECT_FALSE(log.contains("kept-secret"));
    }
    EXPECT_EQ(files.load(kKey, kKey), loginRecord("kept-secret"));
    EXPECT_TRUE(std::filesystem::exists(Keychain::deviceKeyPath()));
    EXPECT_FALSE(Keychain::load(kKey, kKey)) << "the locked keyring answers nothing";

    // At the next log-in the keyring is unlocked, and the next start moves the item.
    ASSERT_TRUE(keyring_.restart()) << keyring_.error();
    ASSERT_TRUE(SecretServiceStore::installWhenPresent(options(), items));
    EXPECT_EQ(Keychain::load(kKey, kKey), loginRecord("kept-secret"));
    EXPECT_FALSE(files.contains(kKey, kKey));
    EXPECT_FALSE(std::filesystem::exists(Keychain::deviceKeyPath()));
}

TEST_F(SecretServiceKeychain, ALockedKeyringFailsSavesLoadsAndDeletesWithoutAPrompt) {
    auto store = SecretServiceStore::connect(options(), nullptr);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->save(kKey, kKey, loginRecord("old-secret")));
    ASSERT_TRUE(lockLoginKeyring());

    kit::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    // Each says the keyring is locked, so that the user can be told; the removal is kept for the
    // next start.
    const auto saved = store->saveItem(kKey, kKey, loginRecord("new-secret"));
    EXPECT_EQ(saved.status, kit::KeychainStatus::Failed);
    EXPECT_TRUE(saved.keyringLocked);
    const auto loaded = store->loadItem(kKey, kKey);
    EXPECT_EQ(loaded.outcome.status, kit::KeychainStatus::Failed) << "not the same as no item";
    EXPECT_TRUE(loaded.outcome.keyringLocked);
    EXPECT_FALSE(loaded.data);
    const auto removed = store->removeItem(kKey, kKey);
    EXPECT_EQ(removed.status, kit::KeychainStatus::Pending);
    EXPECT_TRUE(removed.keyringLocked);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "no prompt waited for";
    EXPECT_TRUE(log.contains("Keychain item not saved: the keyring is locked"));
    EXPECT_TRUE(log.contains("Keychain item not readable: the keyring is locked"));
    EXPECT_TRUE(log.contains("Keychain item not deleted: the keyring is locked"));
    EXPECT_FALSE(log.contains("new-secret"));

    // Unlocked again, the keyring still holds the record the failed save did not replace.
    ASSERT_TRUE(keyring_.restart()) << keyring_.error();
    EXPECT_EQ(storedData(kKey, kKey), loginRecord("old-secret"));
}

// A log-out the keyring could not take (locked, or its daemon gone) is kept for the next start,
// which the user is told, and is carried out at the first start that finds the keyring open again: the log-in
// does not come back.
TEST_F(SecretServiceKeychain, ALogOutTheKeyringCouldNotTakeIsCarriedOutAtTheNextStart) {
    const auto lock = [](secrettest::Keyring&) { return lockLoginKeyring(); };
    struct Case {
        const char* name;
        std::function<bool(secrettest::Keyring&)> refuse;
        // Where the log-in is: in the keyring, or still in the file store, its move refused by
        // the locked keyring at this start.
        bool inFileStore;
        bool locked;
    };
    const Case cases[] = {
        {"a locked keyring", lock, false, true},
        {"no keyring daemon any more",
         [](secrettest::Keyring& keyring) {
             keyring.stop();
             return true;
         },
         false, false},
        {"a locked keyring that refused the move", lock, true, true},
    };
    const std::vector<SecretServiceStore::ItemName> items = {{std::string(kKey), std::string(kKey)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inFileStore) {
            ASSERT_TRUE(Keychain::fileStore().save(kKey, kKey, loginRecord("logged-out-secret")));
            ASSERT_TRUE(c.refuse(keyring_));
            ASSERT_TRUE(SecretServiceStore::installWhenPresent(options(2), items));
            ASSERT_TRUE(Keychain::fileStore().contains(kKey, kKey));
        } else {
            ASSERT_TRUE(SecretServiceStore::installWhenPresent(options(2), items));
            ASSERT_TRUE(Keychain::save(kKey, kKey, loginRecord("logged-out-secret")));
            ASSERT_TRUE(c.refuse(keyring_));
        }
        const auto removal = Keychain::removeItem(kKey, kKey);
        EXPECT_EQ(removal.status, kit::KeychainStatus::Pending);
        EXPECT_EQ(removal.keyringLocked, c.locked);
        EXPECT_FALSE(Keychain::load(kKey, kKey)) << "not in this run either";

        ASSERT_TRUE(keyring_.restart()) << keyring_.error();
        ASSERT_TRUE(SecretServiceStore::installWhenPresent(options(), items));
        EXPECT_FALSE(Keychain::load(kKey, kKey));
        EXPECT_FALSE(storedData(kKey, kKey)) << "the keyring no longer holds it";
        EXPECT_EQ(entriesOfFileStore(sandbox_), 0u);
    }
}

// Runs without the keyring keep the log-in in the file store, where the keyring's record is not
// seen. What the user did there holds at the next start with the keyring: a log-in made there
// replaces the keyring's record, and a log-out ends it, never to come back.
TEST_F(SecretServiceKeychain, WhatARunWithoutTheKeyringDidHoldsAtTheNextStartWithIt) {
    // Each step of the run without the keyring: a log-in with that password, or a log-out.
    using Steps = std::vector<std::optional<std::string>>;
    struct Case {
        const char* name;
        Steps steps;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {"logged in and out", {"away-secret", std::nullopt}, std::nullopt},
        {"logged in, out, and in again", {"away-secret", std::nullopt, "again-secret"}, "again-secret"},
        {"logged in", {"away-secret"}, "away-secret"},
    };
    const std::vector<SecretServiceStore::ItemName> items = {{std::string(kKey), std::string(kKey)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SecretServiceStore::installWhenPresent(options(), items));
        ASSERT_TRUE(Keychain::save(kKey, kKey, loginRecord("keyring-secret")));
        {
            storetest::EnvOverride address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
            storetest::EnvOverride runtime("XDG_RUNTIME_DIR", sandbox_.path().string());
            ASSERT_FALSE(SecretServiceStore::installWhenPresent(options(), items));
            EXPECT_FALSE(Keychain::load(kKey, kKey));
            for (const auto& step : c.steps) {
                if (step) {
                    ASSERT_TRUE(Keychain::save(kKey, kKey, loginRecord(*step)));
                } else {
                    ASSERT_TRUE(Keychain::remove(kKey, kKey));
                }
            }
        }
        ASSERT_TRUE(SecretServiceStore::installWhenPresent(options(), items));
        const auto expected = c.after ? std::optional<Bytes>(loginRecord(*c.after)) : std::nullopt;
        EXPECT_EQ(Keychain::load(kKey, kKey), expected);
        EXPECT_EQ(storedData(kKey, kKey), expected);
        EXPECT_EQ(entriesOfFileStore(sandbox_), 0u) << "nothing is left in the file store";
        EXPECT_TRUE(Keychain::remove(kKey, kKey));
    }
}

TEST_F(SecretServiceKeychain, ASaveOrDeleteAlsoDropsAnOldCopyLeftInTheFileStore) {
    auto store = SecretServiceStore::connect(options(), nullptr);
    ASSERT_NE(store, nullptr);
    FileKeychainStore& files = Keychain::fileStore();
    // Copies a failed move left behind: moved at the next start, they would bring back an old
    // password, or a log-in the person has logged out of.
    ASSERT_TRUE(files.save(kKey, kKey, loginRecord("stale")));
    ASSERT_TRUE(files.save("logged", "out", loginRecord("stale")));

    ASSERT_TRUE(store->save(kKey, kKey, loginRecord("current")));
    EXPECT_FALSE(files.contains(kKey, kKey));
    ASSERT_TRUE(store->remove("logged", "out"));
    EXPECT_FALSE(files.contains("logged", "out"));
}

// A copy left in the file store that does not open (its key damaged) never moves: a save stores
// the item and takes the copy away, as it does a sound one.
TEST_F(SecretServiceKeychain, ASaveOverACopyThatDoesNotOpenStoresTheItem) {
    auto store = SecretServiceStore::connect(options(), nullptr);
    ASSERT_NE(store, nullptr);
    FileKeychainStore& files = Keychain::fileStore();
    ASSERT_TRUE(files.save(kKey, kKey, loginRecord("unreadable")));
    std::error_code error;
    ASSERT_TRUE(kit::Files::writeAtomically(Keychain::deviceKeyPath(), bytesOf("short"),
                                            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                            error));

    ASSERT_TRUE(store->save(kKey, kKey, loginRecord("current")));
    EXPECT_EQ(store->load(kKey, kKey), loginRecord("current"));
    EXPECT_FALSE(files.contains(kKey, kKey));
}

// The program killed at any step of a move or a save: whatever the keyring and the file store
// hold then, the next start never deletes the newest log-in, nor puts an older one in its place,
// nor brings back one the user logged out of: work cut short leaves the log-in before it or the
// one after it. Each case is cut after its first step, then its second, and so on until it runs
// to the end.
TEST_F(SecretServiceKeychain, AProgramKilledAtAnyStepLosesNoNewerLogIn) {
    struct Killed {};
    FileKeychainStore& files = Keychain::fileStore();
    enum class Work { move, save, logOutWithoutKeyring };
    struct Case {
        const char* name;
        // What the data folder and the keyring hold before (the keyring's record is "old-secret").
        bool removalRemembered;
        std::optional<std::string> fileItem;
        // What is cut: the start's move (nothing saved), a save of "new-secret", or a log-out in a
        // run without the keyring.
        Work work;
        // The log-in before the cut work and after it: the next start gives one of them, and the
        // one after once the work ran to its end or (a save) once the keyring holds "new-secret".
        std::optional<std::string> before;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        // Logged out and in again while the keyring was away.
        {"the move of a log-in made after a log-out", true, "again-secret", Work::move, "again-secret",
         "again-secret"},
        {"the move of a log-in made without a log-out", false, "again-secret", Work::move, "again-secret",
         "again-secret"},
        // A log-out the keyring refused, then a log-in once it took writes again.
        {"a save after a refused log-out", true, std::nullopt, Work::save, std::nullopt, "new-secret"},
        // A move the locked keyring refused at the start, then a log-in (or a new password) once
        // it was unlocked.
        {"a save over a copy whose move was refused", false, "away-secret", Work::save, "away-secret",
         "new-secret"},
        {"a save over a copy and a log-out both refused", true, "away-secret", Work::save, "away-secret",
         "new-secret"},
        // Logged in and out while the keyring was away: the keyring's record goes too.
        {"a log-out without the keyring", false, "away-secret", Work::logOutWithoutKeyring, "away-secret",
         std::nullopt},
    };
    const std::vector<SecretServiceStore::ItemName> items = {{std::string(kKey), std::string(kKey)}};
    // The password of a saved log-in, so that a failure reads as one.
    const auto passwordOf = [](const std::optional<Bytes>& data) -> std::optional<std::string> {
        if (!data) return std::nullopt;
        const auto object = Keychain::unarchive(*data);
        if (!object) return "<not a log-in>";
        return (*object)["com.tarnwell.app.password"].get<std::string>();
    };
    for (const auto& c : cases) {
        bool ranToTheEnd = false;
        for (int cut = 1; !ranToTheEnd; ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut after step " + std::to_string(cut));
            ASSERT_LT(cut, 20) << "the work has no end";
            kit::ScopedDataFolder caseData;
            {
                auto keyring = SecretServiceStore::connect(options(), nullptr);
                ASSERT_NE(keyring, nullptr);
                ASSERT_TRUE(keyring->save(kKey, kKey, loginRecord("old-secret")));
            }
            if (c.removalRemembered) {
                ASSERT_TRUE(files.rememberRemoval(kKey, kKey));
            }
            if (c.fileItem) {
                ASSERT_TRUE(files.save(kKey, kKey, loginRecord(*c.fileItem)));
            }

            int steps = 0;
            SecretServiceStore::setStepHookForTesting([&steps, cut] {
                if (++steps == cut) throw Killed{};
            });
            try {
                if (c.work == Work::save) {
                    auto store = SecretServiceStore::connect(options(), nullptr);
                    ASSERT_NE(store, nullptr);
                    EXPECT_TRUE(store->save(kKey, kKey, loginRecord("new-secret")));
                } else if (c.work == Work::move) {
                    ASSERT_TRUE(SecretServiceStore::installWhenPresent(options(), items));
                } else {
                    storetest::EnvOverride address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
                    storetest::EnvOverride runtime("XDG_RUNTIME_DIR", caseData.path().string());
                    ASSERT_FALSE(SecretServiceStore::installWhenPresent(options(), items));
                    EXPECT_TRUE(Keychain::remove(kKey, kKey));
                }
                ranToTheEnd = true;
            } catch (const Killed&) {
            }
            SecretServiceStore::setStepHookForTesting({});
            const bool newSaved = c.work == Work::save && passwordOf(storedData(kKey, kKey)) == "new-secret";

            // The next start.
            ASSERT_TRUE(SecretServiceStore::installWhenPresent(options(), items));
            const auto loaded = passwordOf(Keychain::load(kKey, kKey));
            if (ranToTheEnd || newSaved) {
                EXPECT_EQ(loaded, c.after);
            } else if (loaded != c.after) {
                EXPECT_EQ(loaded, c.before);
            }
            EXPECT_EQ(passwordOf(storedData(kKey, kKey)), loaded);
            EXPECT_EQ(entriesOfFileStore(caseData), 0u) << "nothing is left in the file store";
            Keychain::install(nullptr);
        }
    }
}

// The other end of the bus in place of a Secret Service: one that answers errors, one that
// takes calls and never answers (a session, or the keyring's calls), or one that serves `secret` as the data of any item searched for.
class StandInService {
public:
    enum class Mode {
        answersErrors,
        answersErrorsOfLocalShape,
        refusesSessions,
        silentAtOpenSession,
        silentInTheCollection,
        servesAnItem,
        forgetsWhatItSaves
    };

    explicit StandInService(Mode mode, Bytes secret = {})
        : bus_(kit::dbus::Bus::openAddress(secrettest::SessionBusEnvironment::bus().address())) {
        service_ = sdbus::createObject(bus_->connection(), "/org/freedesktop/secrets");
        using Session = sdbus::Result<sdbus::Variant, sdbus::ObjectPath>;
        if (mode == Mode::silentAtOpenSession) {
            service_->registerMethod("OpenSession").onInterface(kServiceInterface)
                .implementedAs([this](Session&& result, const std::string&, const sdbus::Variant&) { hold(std::move(result)); });
        } else {
            service_->registerMethod("OpenSession").onInterface(kServiceInterface)
                .implementedAs([mode](const std::string& algorithm, const sdbus::Variant&) {
                    if (mode == Mode::refusesSessions) throw sdbus::Error("org.freedesktop.DBus.Error.AccessDenied", "no");
                    if (algorithm != "plain") throw sdbus::Error("org.freedesktop.DBus.Error.NotSupported", "plain only");
                    return std::tuple<sdbus::Variant, sdbus::ObjectPath>(sdbus::Variant(std::string()),
                                                                         "/org/freedesktop/secrets/session/s1");
                });
        }
        service_->registerMethod("ReadAlias").onInterface(kServiceInterface)
            .implementedAs([](const std::string&) { return sdbus::ObjectPath(kLoginCollection); });
        service_->registerProperty("Collections").onInterface(kServiceInterface)
            .withGetter([] { return std::vector<sdbus::ObjectPath>{kLoginCollection}; });
        service_->finishRegistration();

        // A login collection that refuses everything, echoing what it was sent (its errors may
        // take a name that GLib turns into an error of its own input and output domain), or
        // never answers.
        const std::string errorName = mode == Mode::answersErrorsOfLocalShape
                                          ? "org.gtk.GDBus.UnmappedGError.Quark._g_2dio_2derror_2dquark.Code0"
                                          : "org.freedesktop.DBus.Error.Failed";
        collection_ = sdbus::createObject(bus_->connection(), kLoginCollection);
        using SecretStruct = sdbus::Struct<sdbus::ObjectPath, std::vector<uint8_t>, std::vector<uint8_t>, std::string>;
        using Created = std::tuple<sdbus::ObjectPath, sdbus::ObjectPath>;
        using Found = std::vector<sdbus::ObjectPath>;
        using Attributes = std::map<std::string, std::string>;
        if (mode == Mode::silentInTheCollection) {
            collection_->registerMethod("CreateItem").onInterface(kCollectionInterface)
                .implementedAs([this](sdbus::Result<sdbus::ObjectPath, sdbus::ObjectPath>&& result,
                                      const std::map<std::string, sdbus::Variant>&, const SecretStruct&, bool) {
                    hold(std::move(result));
                });
            collection_->registerMethod("SearchItems").onInterface(kCollectionInterface)
                .implementedAs([this](sdbus::Result<Found>&& result, const Attributes&) { hold(std::move(result)); });
        } else if (mode == Mode::forgetsWhatItSaves) {
            // Says it made the item, and holds nothing.
            collection_->registerMethod("CreateItem").onInterface(kCollectionInterface)
                .implementedAs([](const std::map<std::string, sdbus::Variant>&, const SecretStruct&, bool) -> Created {
                    return {sdbus::ObjectPath(kStandInItem), sdbus::ObjectPath("/")};
                });
            collection_->registerMethod("SearchItems").onInterface(kCollectionInterface)
                .implementedAs([](const Attributes&) -> Found { return {}; });
        } else {
            collection_->registerMethod("CreateItem").onInterface(kCollectionInterface)
                .implementedAs([errorName](const std::map<std::string, sdbus::Variant>&, const SecretStruct& secret, bool)
                                   -> Created {
                    // The printable part of the data: an error's text must be UTF-8.
                    std::string printable;
                    for (auto byte : std::get<2>(secret)) {
                        if (byte >= 0x20 && byte < 0x7F) printable += static_cast<char>(byte);
                    }
                    throw sdbus::Error(errorName, "refused " + printable);
                });
            collection_->registerMethod("SearchItems").onInterface(kCollectionInterface)
                .implementedAs([errorName, mode](const Attributes& attributes) -> Found {
                    if (mode == Mode::servesAnItem) return {kStandInItem};
                    std::string all;
                    for (const auto& [key, value] : attributes) all += key + "=" + value + " ";
                    throw sdbus::Error(errorName, "no search for " + all);
                });
        }
        collection_->registerProperty("Locked").onInterface(kCollectionInterface).withGetter([] { return false; });
        collection_->registerProperty("Label").onInterface(kCollectionInterface).withGetter([] { return std::string("Login"); });
        collection_->registerProperty("Items").onInterface(kCollectionInterface)
            .withGetter([] { return std::vector<sdbus::ObjectPath>{}; });
        collection_->finishRegistration();

        if (mode == Mode::servesAnItem || mode == Mode::forgetsWhatItSaves) {
            item_ = sdbus::createObject(bus_->connection(), kStandInItem);
            item_->registerMethod("GetSecret").onInterface(kItemInterface)
                .implementedAs([secret](const sdbus::ObjectPath& session) {
                    return SecretStruct(session, std::vector<uint8_t>{}, secret, std::string("application/octet-stream"));
                });
            item_->registerProperty("Locked").onInterface(kItemInterface).withGetter([] { return false; });
            item_->registerProperty("Label").onInterface(kItemInterface).withGetter([] { return std::string("item"); });
            item_->registerProperty("Attributes").onInterface(kItemInterface).withGetter([] {
                return std::map<std::string, std::string>{
                    {"service", std::string(kKey)}, {"account", std::string(kKey)}, {"xdg:schema", kSchema}};
            });
            item_->registerProperty("Created").onInterface(kItemInterface).withGetter([] { return std::uint64_t{0}; });
            item_->registerProperty("Modified").onInterface(kItemInterface).withGetter([] { return std::uint64_t{0}; });
            item_->finishRegistration();
        }
        bus_->connection().requestName(secrettest::kSecretsName);
    }

    ~StandInService() {
        item_.reset();
        collection_.reset();
        service_.reset();
        std::lock_guard lock(mutex_);
        held_.clear();
    }

private:
    template <typename Result>
    void hold(Result&& result) {
        std::lock_guard lock(mutex_);
        held_.push_back(std::make_shared<Result>(std::move(result)));
    }

    std::shared_ptr<kit::dbus::Bus> bus_;
    std::unique_ptr<sdbus::IObject> service_;
    std::unique_ptr<sdbus::IObject> collection_;
    std::unique_ptr<sdbus::IObject> item_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<void>> held_;
};

class SecretServiceChoice : public testing::Test {
protected:
    void TearDown() override { Keychain::install(nullptr); }

    kit::TaskEnvironment env_;
    kit::ScopedDataFolder sandbox_;
};

TEST_F(SecretServiceChoice, WithoutAnAnsweringSecretServiceTheFileStoreIsUsedAfterOneLogLine) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<StandInService>()> start;
        bool sessionBus;
        const char* reason;
    };
    const Case cases[] = {
        {"no Secret Service on the bus", [] { return nullptr; }, true, "ServiceUnknown"},
        {"no session bus", [] { return nullptr; }, false, "no session bus"},
        {"a service that refuses every session",
         [] { return std::make_unique<StandInService>(StandInService::Mode::refusesSessions); }, true,
         "D-Bus error org.freedesktop.DBus.Error.AccessDenied"},
        {"a service that never answers",
         [] { return std::make_unique<StandInService>(StandInService::Mode::silentAtOpenSession); }, true,
         "did not answer within 0.5 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto standIn = c.start();
        std::optional<storetest::EnvOverride> address, runtime;
        if (!c.sessionBus) {
            address.emplace("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
            runtime.emplace("XDG_RUNTIME_DIR", sandbox_.path().parent_path().string());
        }
        kit::LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(SecretServiceStore::installWhenPresent(options(0.5), {{std::string(kKey), std::string(kKey)}}));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("Keychain: no Secret Service"), std::string::npos) << log.lines()[0];
        EXPECT_NE(log.lines()[0].find(c.reason), std::string::npos) << log.lines()[0];

        // Every call goes to the file store, without another word.
        ASSERT_TRUE(Keychain::save(kKey, kKey, loginRecord("file-secret")));
        EXPECT_TRUE(holdsItemFiles(sandbox_));
        EXPECT_EQ(Keychain::load(kKey, kKey), loginRecord("file-secret"));
        EXPECT_TRUE(Keychain::remove(kKey, kKey));
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

// A keyring daemon without a default keyring (one a desktop started on demand, with no log-in
// to unlock one) has nowhere to keep the log-in: the store never asks the person to make one, so
// the file store stays in use, with the log-in it holds.
TEST_F(SecretServiceChoice, AServiceWithoutADefaultKeyringLeavesTheFileStoreInUse) {
    secrettest::Keyring keyring(env_, secrettest::Keyring::Login::none);
    ASSERT_TRUE(keyring.running()) << keyring.error();
    ASSERT_TRUE(Keychain::fileStore().save(kKey, kKey, loginRecord("file-secret")));

    kit::LogCapture log;
    EXPECT_FALSE(SecretServiceStore::installWhenPresent(options(), {{std::string(kKey), std::string(kKey)}}));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("Keychain: no Secret Service (the Secret Service has no default keyring)"),
              std::string::npos)
        << log.lines()[0];
    EXPECT_EQ(Keychain::load(kKey, kKey), loginRecord("file-secret"));
    ASSERT_TRUE(Keychain::save(kKey, kKey, loginRecord("newer")));
    EXPECT_EQ(Keychain::fileStore().load(kKey, kKey), loginRecord("newer"));
}

// The file's copy of an item goes only once the Secret Service is seen to hold the item: one that
// says it saved it and holds nothing would otherwise lose the log-in.
TEST_F(SecretServiceChoice, AnItemMovesOnlyOnceTheServiceIsSeenToHoldIt) {
    StandInService standIn(StandInService::Mode::forgetsWhatItSaves);
    FileKeychainStore& files = Keychain::fileStore();
    ASSERT_TRUE(files.save(kKey, kKey, loginRecord("kept-secret")));

    kit::LogCapture log;
    ASSERT_TRUE(SecretServiceStore::installWhenPresent(options(), {{std::string(kKey), std::string(kKey)}}));
    EXPECT_TRUE(log.contains("Keychain item com.tarnwell.app.usernamepassword not moved"));
    EXPECT_FALSE(log.contains("moved from the file store"));
    EXPECT_EQ(files.load(kKey, kKey), loginRecord("kept-secret"));
    EXPECT_TRUE(std::filesystem::exists(Keychain::deviceKeyPath()));
}

// A save over a copy a refused move left in the file store puts the new data in the copy's place
// before the keyring takes it: a keyring that refuses it then gets the copy back as it was.
TEST_F(SecretServiceChoice, ASaveTheServiceRefusesLeavesTheCopyInTheFileStoreAsItWas) {
    StandInService standIn(StandInService::Mode::answersErrors);
    FileKeychainStore& files = Keychain::fileStore();
    ASSERT_TRUE(files.save(kKey, kKey, loginRecord("kept-secret")));
    auto store = SecretServiceStore::connect(options(0.5), nullptr);
    ASSERT_NE(store, nullptr);

    kit::LogCapture log;
    EXPECT_FALSE(store->save(kKey, kKey, loginRecord("refused-secret")));
    EXPECT_TRUE(log.contains("Keychain item not saved"));
    EXPECT_EQ(files.load(kKey, kKey), loginRecord("kept-secret"));
    EXPECT_FALSE(files.remembersRemoval(kKey, kKey));
}

TEST_F(SecretServiceChoice, AServiceThatAnswersErrorsOrNothingFailsEachCallCleanlyAndInTime) {
    struct Case {
        StandInService::Mode mode;
        const char* reason;
    };
    const Case cases[] = {
        {StandInService::Mode::answersErrors, "D-Bus error org.freedesktop.DBus.Error.Failed"},
        {StandInService::Mode::answersErrorsOfLocalShape, "error 0 of g-io-error-quark"},
        {StandInService::Mode::silentInTheCollection, "the Secret Service did not answer within 0.5 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // Each case on a data folder of its own: the failed delete of the one before is
        // remembered in its file store.
        kit::ScopedDataFolder caseData;
        StandInService standIn(c.mode);
        auto store = SecretServiceStore::connect(options(0.5), nullptr);
        ASSERT_NE(store, nullptr);

        kit::LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(store->save(kKey, kKey, loginRecord("echoed-secret")));
        EXPECT_FALSE(store->load(kKey, kKey));
        EXPECT_FALSE(store->remove(kKey, kKey));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 3u);
        for (const auto& line : lines) EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        EXPECT_FALSE(log.contains("echoed-secret")) << "what the service sends back is not logged";
    }
}

// Another owner of the Secret Service's name can serve any data for the item. More than any item
// the app keeps is not taken: a password that long in the log-in form stalls the screen on
// every frame it draws. The store keeps nothing that large either, so what it saves loads.
TEST_F(SecretServiceChoice, AnItemLargerThanAnyTheAppKeepsIsNeitherLoadedNorSaved) {
    struct Case {
        std::size_t size;
        bool taken;
    };
    for (const Case& c : {Case{200, true}, Case{64 * 1024, true}, Case{64 * 1024 + 1, false}, Case{1 << 20, false}}) {
        SCOPED_TRACE(c.size);
        StandInService standIn(StandInService::Mode::servesAnItem, Bytes(c.size, 'x'));
        auto store = SecretServiceStore::connect(options(), nullptr);
        ASSERT_NE(store, nullptr);

        kit::LogCapture log;
        const auto loaded = store->load(kKey, kKey);
        ASSERT_EQ(loaded.has_value(), c.taken);
        if (c.taken) {
            EXPECT_EQ(loaded->size(), c.size);
            continue;
        }
        EXPECT_TRUE(log.contains("Keychain item not readable: it is larger than any the app keeps"));
        EXPECT_FALSE(store->save(kKey, kKey, Bytes(c.size, 'x')));
        EXPECT_TRUE(log.contains("Keychain item not saved: it is larger than any the app keeps"));
    }
}

}  // namespace
