#pragma once
// One archived object per key, kept as a generic-password keychain item whose service and
// account are both the key. The app keeps exactly one: the saved log-in under
// "com.tarnwell.app.usernamepassword", a dictionary of the typed name and password.
//
// A failed save keeps the record that was there before (the keychain replaces an item
// atomically, so nothing is deleted first), a failed load answers none. Saves and deletes answer
// how they ended (done, failed, or a removal kept for the next start, and whether the desktop's
// keyring was locked), so that a caller can tell the user what happened. Failures are logged,
// never the item's content.
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/Value.h"
#include "kit/store/Keychain.h"

class BXKeychain {
public:
    BXKeychain() = delete;

    // The item description the other operations use.
    struct Query {
        std::string service;
        std::string account;
    };
    static Query getKeychainQuery(std::string_view key);

    // Archives `object` into the key's item, replacing what was there; failed when it could not
    // be archived or written.
    static kit::KeychainOutcome save_data(std::string_view key, const kit::Value& object);

    // The object saved under the key; none when there is no item or its data cannot be
    // unarchived ("Unarchive of <key> failed: <reason>" is logged).
    static std::optional<kit::Value> load(std::string_view key);

    // load, telling a key without a record (done, none) from a record that could not be read
    // (failed). Data that cannot be unarchived is no record, as load has it.
    struct Loaded {
        kit::KeychainOutcome outcome;
        std::optional<kit::Value> object;
    };
    static Loaded loadTelling(std::string_view key);

    // Removes the key's item ("delete" is a C++ keyword, hence the underscore); done when no item
    // is left (also when there was none), pending when the removal is kept for the next start.
    static kit::KeychainOutcome delete_(std::string_view key);
};
