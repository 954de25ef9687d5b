#include "app/store/BXKeychain.h"

#include "kit/core/Log.h"
#include "kit/store/Keychain.h"

BXKeychain::Query BXKeychain::getKeychainQuery(std::string_view key) {
    return Query{std::string(key), std::string(key)};
}

bool BXKeychain::save_data(std::string_view key, const kit::Value& object) {
    Query query = getKeychainQuery(key);
    std::string reason;
    auto data = kit::Keychain::archive(object, &reason);
    if (!data) {
        kit::logf("Archive of %.*s failed: %s", static_cast<int>(key.size()), key.data(),
                  reason.c_str());
        return false;
    }
    // kit::Keychain::save logs its own failures.
    return kit::Keychain::save(query.service, query.account, *data);
}

std::optional<kit::Value> BXKeychain::load(std::string_view key) {
    Query query = getKeychainQuery(key);
    auto data = kit::Keychain::load(query.service, query.account);
    if (!data) return std::nullopt;
    std::string reason;
    auto object = kit::Keychain::unarchive(*data, &reason);
    if (!object) {
        kit::logf("Unarchive of %.*s failed: %s", static_cast<int>(key.size()), key.data(),
                  reason.c_str());
    }
    return object;
}

bool BXKeychain::delete_(std::string_view key) {
    Query query = getKeychainQuery(key);
    return kit::Keychain::remove(query.service, query.account);
}
