#pragma once
// Keychain items in the desktop session's Secret Service (org.freedesktop.secrets, through
// libsecret): one item per (service, account) in the user's default collection (the login
// keyring), under a schema of the app's own whose attributes are "service" and "account", and
// labelled "<app>: <service>" (the account added when it differs) so that a person can tell it
// in the desktop's keyring manager. The data is stored as it is given, binary included, up to
// 64 KiB an item: a larger one is neither saved nor loaded.
//
// Every call is synchronous on the calling thread and bounded: a call the service has not
// answered within its time-out is cancelled and fails (a GLib cancellable, cancelled by a
// watchdog thread, so no call waits for the bus's own 25 s).
//
// A locked collection fails a save, load or delete, logged, like any other failure of the
// store. The store never asks for the keyring to be unlocked: the prompt would hold the calling
// thread, the main one, for as long as a person takes. The desktop unlocks the login keyring at
// log-in; a person who locked it unlocks it in the keyring manager.
//
// The session bus is the one DBUS_SESSION_BUS_ADDRESS names, else $XDG_RUNTIME_DIR/bus; GLib keeps
// one connection to it for the whole process. Its closing does not end the process.
// Nothing here logs an item's data, nor the text of an error the service sends (only its name).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/store/Keychain.h"

namespace kit {

class SecretServiceStore final : public KeychainStore {
public:
    struct Options {
        // The schema's name, stored with every item: the app's own, never changed once used.
        std::string schemaName;
        // The start of every item's label: the app's name.
        std::string labelPrefix;
        // The most the first contact may take, the start of the service by the bus included.
        double connectSeconds = 5;
        // The most one save, load or delete may take.
        double callSeconds = 5;
    };

    struct ItemName {
        std::string service;
        std::string account;
    };

    // Connects to the Secret Service on the session bus; nullptr, with `reason` set, when there
    // is no session bus, no service answers it within connectSeconds, or the service has no
    // default keyring (locked or not) to keep the items in.
    static std::shared_ptr<SecretServiceStore> connect(const Options& options, std::string* reason);

    // The keychain's choice at start. When a Secret Service answers, moves the `items` that the
    // file store holds into it (moveFromFileStore) and installs it as the keychain's store.
    // Otherwise the file store is used, one line says so, and a removal is remembered there for
    // the next start with a Secret Service, which may hold an older copy of the item. True when
    // the Secret Service is in use. Called once, before the keychain's first use.
    static bool installWhenPresent(const Options& options, const std::vector<ItemName>& items);

    ~SecretServiceStore() override;
    SecretServiceStore(const SecretServiceStore&) = delete;
    SecretServiceStore& operator=(const SecretServiceStore&) = delete;

    // A save that succeeds, and every delete, also delete the item's file left in the file
    // store, so that an old copy there never comes back at the next move. A delete that fails
    // is remembered in the file store: the item does not load meanwhile, and the next start
    // deletes it (the removal is then Pending, not Failed).
    //
    // A save, a delete and a move change the keyring and the file store one step at a time, in
    // an order whose every step, were the program killed there, leaves what the next start
    // takes right: it never deletes the newest item, nor moves an older copy over it, nor
    // brings back an older one; a save cut short leaves the item it replaces or the new one,
    // and a delete cut short at most leaves the item it was deleting.
    bool save(std::string_view service, std::string_view account,
              std::span<const std::uint8_t> data) override;
    std::optional<Bytes> load(std::string_view service, std::string_view account) override;
    bool remove(std::string_view service, std::string_view account) override;
    KeychainOutcome saveItem(std::string_view service, std::string_view account,
                             std::span<const std::uint8_t> data) override;
    KeychainRead loadItem(std::string_view service, std::string_view account) override;
    KeychainOutcome removeItem(std::string_view service, std::string_view account) override;

    // Writes each of `items` that `files` holds into this store, replacing the item here (the
    // file holds the newer data: it is written while no Secret Service is in use, or by a save
    // on its way to this store), then deletes the file once this store is seen to hold the
    // item, the removal the file store may remember of it first. An item whose move fails stays
    // in the file store, for the next start to try again, and is logged without its data. An
    // item whose removal the file store remembers (made while this store was away, or refused
    // by it) is deleted here. The device key goes once no item file is left. Answers how many
    // items were moved.
    std::size_t moveFromFileStore(FileKeychainStore& files, const std::vector<ItemName>& items);

    // For tests: `hook` runs after each step of a save, delete or move that changes what the
    // keyring or the file store keeps. A test throws from it to stop the work there, as if the
    // program were killed at that instant, and starts again to see what is left. None in the
    // program; an empty function removes it.
    static void setStepHookForTesting(std::function<void()> hook);

    // Opaque; public so that the source can build it.
    struct State;
    SecretServiceStore(std::unique_ptr<State> state, FileKeychainStore& files);

private:
    // save and load without the file store's part.
    KeychainOutcome store(std::string_view service, std::string_view account, std::span<const std::uint8_t> data);
    KeychainRead fetch(std::string_view service, std::string_view account);
    // Whether the keyring can be written now (logged when not).
    KeychainOutcome writable();
    // Carries out a removal of the pair the file store remembers, before a save stores the
    // pair anew.
    KeychainOutcome settleBeforeSave(std::string_view service, std::string_view account);
    // A save while the file store holds an item file of the pair (left by a refused move) that
    // opens, with `previous` as its data.
    KeychainOutcome saveOverFileCopy(std::string_view service, std::string_view account,
                                     std::span<const std::uint8_t> data, const Bytes& previous);
    // Deletes the pair's items in the keyring; false, with `reason` and `locked`, when it cannot.
    bool deleteFromKeyring(std::string_view service, std::string_view account, std::string& reason,
                           bool& locked);

    std::unique_ptr<State> state_;
    FileKeychainStore& files_;
};

}  // namespace kit
