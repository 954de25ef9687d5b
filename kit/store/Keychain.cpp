#include "kit/store/Keychain.h"

#include "kit/core/Log.h"
#include "kit/store/Folders.h"
#include "kit/store/PropertyList.h"

#include <openssl/evp.h>

#include <cstring>

namespace kit {

namespace {

constexpr std::string_view kBinaryMagic = "bplist00";

std::filesystem::path keychainFolder() { return Folders::dataFolder() / "keychain"; }

// The item's file name: SHA-256 of both texts, each preceded by its length so that no two
// pairs give the same input, written in hexadecimal.
std::string itemName(std::string_view service, std::string_view account) {
    std::string input;
    for (std::string_view part : {service, account}) {
        input += std::to_string(part.size());
        input += ':';
        input += part;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    for (unsigned int i = 0; i < length; ++i) {
        name += kHex[digest[i] >> 4];
        name += kHex[digest[i] & 0x0F];
    }
    return name + ".item";
}

}  // namespace

bool Keychain::save(std::string_view service, std::string_view account, std::span<const std::uint8_t> data) {
    std::filesystem::path folder = keychainFolder();
    std::error_code error;
    if (!Folders::createOwnerOnly(folder, error)) {
        kit::logf("Keychain item not saved: %s", error.message().c_str());
        return false;
    }
    if (!Files::writeAtomically(folder / itemName(service, account), data,
                                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, error)) {
        kit::logf("Keychain item not saved: %s", error.message().c_str());
        return false;
    }
    return true;
}

std::optional<Bytes> Keychain::load(std::string_view service, std::string_view account) {
    std::error_code error;
    auto data = Files::readAll(keychainFolder() / itemName(service, account), error);
    if (!data && error != std::errc::no_such_file_or_directory) {
        kit::logf("Keychain item not readable: %s", error.message().c_str());
    }
    return data;
}

bool Keychain::remove(std::string_view service, std::string_view account) {
    std::error_code error;
    std::filesystem::remove(keychainFolder() / itemName(service, account), error);
    if (error) {
        kit::logf("Keychain item not deleted: %s", error.message().c_str());
        return false;
    }
    return true;
}

std::optional<Bytes> Keychain::archive(const Value& object, std::string* error) {
    return PropertyList::toBinary(object, error);
}

std::optional<Value> Keychain::unarchive(std::span<const std::uint8_t> data, std::string* error) {
    if (data.size() < kBinaryMagic.size() || std::memcmp(data.data(), kBinaryMagic.data(), kBinaryMagic.size()) != 0) {
        if (error) *error = "not an archive";
        return std::nullopt;
    }
    return PropertyList::parse(data, error);
}

std::optional<Value> Keychain::loadArchived(std::string_view key) {
    auto data = load(key, key);
    if (!data) return std::nullopt;
    std::string reason;
    auto object = unarchive(*data, &reason);
    if (!object) {
        kit::logf("Unarchive of %.*s failed: %s", static_cast<int>(key.size()), key.data(), reason.c_str());
    }
    return object;
}

}  // namespace kit
