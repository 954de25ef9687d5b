#pragma once
// Generic-password items addressed by (service, account), kept in one of two stores:
//
// - the Secret Service of the desktop session (SecretServiceStore.h), which the program installs
//   at start when one answers on the session bus;
// - otherwise the file store below, one file per item in "<data folder>/keychain".
//
// The calls are synchronous, as the phone's are; whichever store is in use bounds their time.
// Item contents are secrets: nothing here logs them.
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kit/core/Value.h"
#include "kit/store/Files.h"

namespace kit {

// How a save or a removal ended, so that the user can be told what happened. The failure
// itself is logged where it happens.
enum class KeychainStatus {
    Done,
    // A removal the store could not carry out yet and keeps for later: the item no longer
    // loads, and a later start carries the removal out.
    Pending,
    // The item was not written, or (a removal) may still be there at the next start.
    Failed,
};

struct KeychainOutcome {
    KeychainStatus status = KeychainStatus::Done;
    // Why the call failed or waits: the keyring that keeps the items is locked.
    bool keyringLocked = false;

    bool done() const { return status == KeychainStatus::Done; }
};

// A load that tells a missing item (done, no data) from one that could not be read (failed).
struct KeychainRead {
    KeychainOutcome outcome;
    std::optional<Bytes> data;
};

// A place the keychain keeps its items in.
class KeychainStore {
public:
    virtual ~KeychainStore() = default;

    // Replaces the item's data; a save that fails leaves the previous item as it was. False
    // (and a log line) on failure.
    virtual bool save(std::string_view service, std::string_view account,
                      std::span<const std::uint8_t> data) = 0;
    // The item's data; nullopt when there is no such item or it cannot be read (logged).
    virtual std::optional<Bytes> load(std::string_view service, std::string_view account) = 0;
    // Deletes the item. True when no item is left (also when there was none).
    virtual bool remove(std::string_view service, std::string_view account) = 0;

    // The three above, telling how they ended. By default a failure is just Failed, and a load
    // that answers nothing found no item.
    virtual KeychainOutcome saveItem(std::string_view service, std::string_view account,
                                     std::span<const std::uint8_t> data) {
        return {save(service, account, data) ? KeychainStatus::Done : KeychainStatus::Failed};
    }
    virtual KeychainRead loadItem(std::string_view service, std::string_view account) {
        return {{}, load(service, account)};
    }
    virtual KeychainOutcome removeItem(std::string_view service, std::string_view account) {
        return {remove(service, account) ? KeychainStatus::Done : KeychainStatus::Failed};
    }
};

// The file store: items are encrypted at rest (AES-256-GCM), folder 0700, items 0600. Each
// item's key is derived (HKDF-SHA256) from this machine's identity and a random device key kept
// in "<data folder>/device.key" (0600), with a fresh salt per save, and the item is bound to its
// (service, account) pair, so a copy of the folder on another machine, or an item file moved
// under another name, does not open. A file's name is a digest of the pair, so no service or
// account can name a path. An item file without the sealed header does not load: no version
// has written one, so it is damaged or planted. A device key file of the wrong length is
// reported and kept, and so are the items: saves fail until the key is put right or removed.
// A symbolic link in place of the keychain folder or of an item is refused by saves and loads
// (logged): it would take the item out of the data folder, or bring one in from outside.
//
// The key lies beside the items, so the store keeps them from other machines and other users,
// not from someone who can read the folder: it is for machines without a Secret Service.
class FileKeychainStore final : public KeychainStore {
public:
    // Replaces the item atomically: a save that fails at any step leaves the previous item.
    bool save(std::string_view service, std::string_view account,
              std::span<const std::uint8_t> data) override;
    std::optional<Bytes> load(std::string_view service, std::string_view account) override;
    bool remove(std::string_view service, std::string_view account) override;

    // Whether an item file exists for the pair, readable or not.
    bool contains(std::string_view service, std::string_view account) const;

    // A removal that another store may not have seen yet (the Secret Service, while it is
    // away, can hold an older copy of the item): a file named after the pair that holds
    // nothing. An item file of the pair, when there is one too, is the newer of the two.
    // False (and a log line) when it cannot be written or deleted.
    bool rememberRemoval(std::string_view service, std::string_view account);
    bool remembersRemoval(std::string_view service, std::string_view account) const;
    bool forgetRemoval(std::string_view service, std::string_view account);

    // Whether any item file is left.
    bool holdsItems() const;
    // Removes the device key once no item file is left, since nothing needs it any more. True
    // when there is no key left.
    bool removeDeviceKeyWhenEmpty();

    // An item file that is there but does not load (unreadable, damaged) is a failed read.
    KeychainRead loadItem(std::string_view service, std::string_view account) override;
};

class Keychain {
public:
    // The store in use: the file store until `install` puts another in its place; nullptr
    // puts the file store back. Tests that do not install one never reach a desktop service.
    static void install(std::shared_ptr<KeychainStore> store);
    static FileKeychainStore& fileStore();

    // The operations of the store in use (KeychainStore above).
    static bool save(std::string_view service, std::string_view account,
                     std::span<const std::uint8_t> data);
    static std::optional<Bytes> load(std::string_view service, std::string_view account);
    static bool remove(std::string_view service, std::string_view account);
    static KeychainOutcome saveItem(std::string_view service, std::string_view account,
                                    std::span<const std::uint8_t> data);
    static KeychainRead loadItem(std::string_view service, std::string_view account);
    static KeychainOutcome removeItem(std::string_view service, std::string_view account);

    // Archiving of one object per item: a binary property list (mapping in PropertyList.h).
    static std::optional<Bytes> archive(const Value& object, std::string* error = nullptr);
    static std::optional<Value> unarchive(std::span<const std::uint8_t> data,
                                          std::string* error = nullptr);

    // The archived object of the item whose service and account are both `key`: nullopt when
    // there is none, or when its data cannot be unarchived, which logs
    // "Unarchive of <key> failed: <reason>".
    static std::optional<Value> loadArchived(std::string_view key);

    // Where the file store's device key is kept.
    static std::filesystem::path deviceKeyPath();
};

}  // namespace kit
