/*
 * Wraps kit::Keychain for single keys. Each call builds a Query whose service and account are both
 * the key, archives or unarchives the kit::Value around the item's bytes, and hands back the
 * keychain's outcome. loadTelling does the reading, and load keeps only its object.
 */
#include "app/store/BXKeychain.h"

#include "kit/core/Log.h"

BXKeychain::Query BXKeychain::getKeychainQuery(std::string_view key) {
    return Query{std::string(key), std::string(key)};
}

kit::KeychainOutcome BXKeychain::save_data(std::string_view key, const kit::Value& object) {
    Query query = getKeychainQuery(key);
    std::string reason;
    auto data = kit::Keychain::archive(object, &reason);
    // An object that cannot be archived never reaches the keychain, so the item already stored is
    // kept.
    if (!data) {
        kit::logf("Archive of %.*s failed: %s", static_cast<int>(key.size()), key.data(),
                  reason.c_str());
        return {kit::KeychainStatus::Failed};
    }
    // kit::Keychain logs its own failures.
    return kit::Keychain::saveItem(query.service, query.account, *data);
}

std::optional<kit::Value> BXKeychain::load(std::string_view key) {
    return loadTelling(key).object;
}

BXKeychain::Loaded BXKeychain::loadTelling(std::string_view key) {
    Query query = getKeychainQuery(key);
    auto read = kit::Keychain::loadItem(query.service, query.account);
    // With no data, the outcome tells an absent item apart from a read that failed.
    if (!read.data) return {read.outcome, std::nullopt};
    std::string reason;
    auto object = kit::Keychain::unarchive(*read.data, &reason);
    if (!object) {
        kit::logf("Unarchive of %.*s failed: %s", static_cast<int>(key.size()), key.data(),
                  reason.c_str());
    }
    // Data that cannot be unarchived keeps the read's outcome but comes back with no object.
    return {read.outcome, std::move(object)};
}

kit::KeychainOutcome BXKeychain::delete_(std::string_view key) {
    Query query = getKeychainQuery(key);
    return kit::Keychain::removeItem(query.service, query.account);
}
