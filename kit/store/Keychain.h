#pragma once
// Generic-password items addressed by (service, account), kept one file per item in
// "<data folder>/keychain" (folder 0700, items 0600). Item contents are secrets: they are
// encrypted at rest (AES-256-GCM) and nothing here logs them. Each item's key is derived
// (HKDF-SHA256) from this machine's identity and a random device key kept in
// "<data folder>/device.key" (0600), with a fresh salt per save, and the item is bound to its
// (service, account) pair, so a copy of the folder on another machine, or an item file moved
// under another name, does not open. A file's name is a digest of the pair, so no service or
// account can name a path. An item file without the sealed header does not load: no version
// has written one, so it is damaged or planted. A device key file of the wrong length is
// reported and kept, and so are the items: saves fail until the key is put right or removed.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kit/core/Value.h"
#include "kit/store/Files.h"

namespace kit {

class Keychain {
public:
    // Replaces the item's data atomically: a save that fails at any step leaves the previous
    // item as it was. False (and a log line) on failure.
    static bool save(std::string_view service, std::string_view account,
                     std::span<const std::uint8_t> data);

    // The item's data; nullopt when there is no such item or it cannot be read (logged).
    static std::optional<Bytes> load(std::string_view service, std::string_view account);

    // Deletes the item. True when no item is left (also when there was none).
    static bool remove(std::string_view service, std::string_view account);

    // Archiving of one object per item: a binary property list (mapping in PropertyList.h).
    static std::optional<Bytes> archive(const Value& object, std::string* error = nullptr);
    static std::optional<Value> unarchive(std::span<const std::uint8_t> data,
                                          std::string* error = nullptr);

    // The archived object of the item whose service and account are both `key`: nullopt when
    // there is none, or when its data cannot be unarchived, which logs
    // "Unarchive of <key> failed: <reason>".
    static std::optional<Value> loadArchived(std::string_view key);

    // Where the device key is kept.
    static std::filesystem::path deviceKeyPath();
};

}  // namespace kit
