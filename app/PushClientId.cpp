/*
 * Keeps the push client id in a function-local static that stays empty until setPushClientId
 * stores one; pushClientId returns it by value.
 */
#include "app/PushClientId.h"

namespace {

std::optional<std::string>& storedClientId() {
    static std::optional<std::string> clientId;
    return clientId;
}

}  // namespace

std::optional<std::string> pushClientId() { return storedClientId(); }

void setPushClientId(std::optional<std::string> clientId) { storedClientId() = std::move(clientId); }
