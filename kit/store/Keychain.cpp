#include "kit/store/Keychain.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include "kit/core/Log.h"
#include "kit/store/Folders.h"
#include "kit/store/PropertyList.h"

namespace kit {

namespace {

constexpr std::string_view kBinaryMagic = "bplist00";

std::filesystem::path keychainFolder() { return Folders::dataFolder() / "keychain"; }

constexpr std::string_view kItemExtension = ".item";
constexpr std::filesystem::perms kOwnerOnlyFile =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// The pair's file name: SHA-256 of both texts, each preceded by its length so that no two
// pairs give the same input, written in hexadecimal, then `extension`.
std::string fileName(std::string_view service, std::string_view account, std::string_view extension) {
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
    return name.append(extension);
}

// The item's file, and the file that remembers its removal.
std::string itemName(std::string_view service, std::string_view account) {
    return fileName(service, account, kItemExtension);
}
std::string removalName(std::string_view service, std::string_view account) {
    return fileName(service, account, ".removed");
}

// Whether anything is at `path`, a link included (not followed).
bool isPresent(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Why nothing in `folder` may be written or removed: it is a symbolic link, which would lead
// writes and removals out of the data folder. Nullptr when it is not. The link is looked at,
// never followed.
const char* folderLink(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(folder, error)))
        return "the keychain folder is a link";
    return nullptr;
}
// Why the item `name` of `folder` must not be read or written: the folder or the item is a
// symbolic link, which would lead the sealed item out of the data folder (or in from outside
// it). Nullptr when neither is. Links are looked at, never followed.
const char* linkInPlace(const std::filesystem::path& folder, const std::string& name) {
    if (const char* link = folderLink(folder)) return link;
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(folder / name, error)))
        return "the item is a link";
    return nullptr;
}

// Removes the file at `path`, if any. False, with a log line "<failure>: <reason>", when it
// cannot be removed.
bool removeFile(const std::filesystem::path& path, const char* failure) {
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error) {
        kit::logf("%s: %s", failure, error.message().c_str());
        return false;
    }
    return true;
}

// Encrypted item: magic, salt, nonce, ciphertext, tag.
constexpr std::string_view kSealedMagic = "NBK1";
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kKeySize = 32;
constexpr std::string_view kKdfInfo = "nubrisa keychain item";

using Key = std::array<unsigned char, kKeySize>;

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct KeyContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

// This machine's identity, when the system has one; empty otherwise.
std::string machineIdentity() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::error_code error;
        if (auto bytes = Files::readAll(path, error); bytes && !bytes->empty()) {
            return std::string(bytes->begin(), bytes->end());
        }
    }
    return {};
}

// The random device key of this data folder, made at the first save. Nullopt when it is
// missing (and `create` is false) or cannot be read or made. A key file of the wrong length is
// reported and left alone: replacing it would make every item sealed with it unreadable for
// good, while the file may yet be put right.
std::optional<Bytes> deviceKey(bool create) {
    std::filesystem::path path = Keychain::deviceKeyPath();
    std::error_code error;
    auto bytes = Files::readAll(path, error);
    if (bytes) {
        if (bytes->size() == kKeySize) return bytes;
        kit::logf("Keychain key damaged: %zu bytes instead of %zu; items are kept as they are",
                  bytes->size(), kKeySize);
        return std::nullopt;
    }
    if (error != std::errc::no_such_file_or_directory) {
        kit::logf("Keychain key not readable: %s", error.message().c_str());
        return std::nullopt;
    }
    if (!create) return std::nullopt;
    Bytes key(kKeySize);
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return std::nullopt;
    if (!Files::writeAtomically(
            path, key, kOwnerOnlyFile,
            error)) {
        kit::logf("Keychain key not saved: %s", error.message().c_str());
        return std::nullopt;
    }
    return key;
}

std::optional<Key> itemKey(const Bytes& device, std::span<const unsigned char> salt,
                           const std::string& name) {
    std::string material = machineIdentity();
    material.append(device.begin(), device.end());
    std::string info(kKdfInfo);
    info += ' ';
    info += name;
    std::unique_ptr<EVP_PKEY_CTX, KeyContextDeleter> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    Key key{};
    std::size_t length = key.size();
    if (!context || EVP_PKEY_derive_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_hkdf_md(context.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_salt(context.get(), salt.data(), static_cast<int>(salt.size())) <=
            0 ||
        EVP_PKEY_CTX_set1_hkdf_key(context.get(),
                                   reinterpret_cast<const unsigned char*>(material.data()),
                                   static_cast<int>(material.size())) <= 0 ||
        EVP_PKEY_CTX_add1_hkdf_info(context.get(),
                                    reinterpret_cast<const unsigned char*>(info.data()),
                                    static_cast<int>(info.size())) <= 0 ||
        EVP_PKEY_derive(context.get(), key.data(), &length) <= 0 || length != key.size()) {
        return std::nullopt;
    }
    return key;
}

// The sealed form of `data` for the item `name`.
std::optional<Bytes> seal(std::span<const std::uint8_t> data, const std::string& name) {
    auto device = deviceKey(/*create=*/true);
    if (!device) return std::nullopt;
    Bytes sealed(kSealedMagic.begin(), kSealedMagic.end());
    std::array<unsigned char, kSaltSize> salt{};
    std::array<unsigned char, kNonceSize> nonce{};
    if (RAND_bytes(salt.data(), salt.size()) != 1 || RAND_bytes(nonce.data(), nonce.size()) != 1)
        return std::nullopt;
    auto key = itemKey(*device, salt, name);
    if (!key) return std::nullopt;
    sealed.insert(sealed.end(), salt.begin(), salt.end());
    sealed.insert(sealed.end(), nonce.begin(), nonce.end());

    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    std::size_t start = sealed.size();
    sealed.resize(start + data.size() + kTagSize);
    int written = 0, finalWritten = 0;
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce.data()) !=
            1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &written,
                          reinterpret_cast<const unsigned char*>(name.data()),
                          static_cast<int>(name.size())) != 1 ||
        EVP_EncryptUpdate(context.get(), sealed.data() + start, &written, data.data(),
                          static_cast<int>(data.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), sealed.data() + start + written, &finalWritten) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                            sealed.data() + start + written + finalWritten) != 1) {
        return std::nullopt;
    }
    return sealed;
}

bool isSealed(const Bytes& stored) {
    return stored.size() >= kSealedMagic.size() &&
           std::memcmp(stored.data(), kSealedMagic.data(), kSealedMagic.size()) == 0;
}

// The data of a sealed item; nullopt when it does not open here (damaged, moved, or sealed with
// another machine's or folder's key).
std::optional<Bytes> open(const Bytes& stored, const std::string& name) {
    const std::size_t header = kSealedMagic.size() + kSaltSize + kNonceSize;
    if (stored.size() < header + kTagSize) return std::nullopt;
    auto device = deviceKey(/*create=*/false);
    if (!device) return std::nullopt;
    std::span<const unsigned char> salt(stored.data() + kSealedMagic.size(), kSaltSize);
    const unsigned char* nonce = stored.data() + kSealedMagic.size() + kSaltSize;
    auto key = itemKey(*device, salt, name);
    if (!key) return std::nullopt;

    const std::size_t cipherSize = stored.size() - header - kTagSize;
    Bytes plain(cipherSize);
    Bytes tag(stored.end() - kTagSize, stored.end());
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    int written = 0, finalWritten = 0;
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &written,
                          reinterpret_cast<const unsigned char*>(name.data()),
                          static_cast<int>(name.size())) != 1 ||
        EVP_DecryptUpdate(context.get(), plain.data(), &written, stored.data() + header,
                          static_cast<int>(cipherSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), plain.data() + written, &finalWritten) != 1) {
        return std::nullopt;
    }
    return plain;
}

}  // namespace

bool FileKeychainStore::save(std::string_view service, std::string_view account,
                             std::span<const std::uint8_t> data) {
    std::filesystem::path folder = keychainFolder();
    const std::string name = itemName(service, account);
    if (const char* link = linkInPlace(folder, name)) {
        kit::logf("Keychain item not saved: %s", link);
        return false;
    }
    std::error_code error;
    if (!Folders::createOwnerOnly(folder, error)) {
        kit::logf("Keychain item not saved: %s", error.message().c_str());
        return false;
    }
    auto sealed = seal(data, name);
    if (!sealed) {
        kit::log("Keychain item not saved: it could not be encrypted");
        return false;
    }
    if (!Files::writeAtomically(folder / name, *sealed, kOwnerOnlyFile, error)) {
        kit::logf("Keychain item not saved: %s", error.message().c_str());
        return false;
    }
    return true;
}

std::optional<Bytes> FileKeychainStore::load(std::string_view service, std::string_view account) {
    std::error_code error;
    const std::filesystem::path folder = keychainFolder();
    const std::string name = itemName(service, account);
    if (const char* link = linkInPlace(folder, name)) {
        kit::logf("Keychain item not readable: %s", link);
        return std::nullopt;
    }
    auto stored = Files::readAll(folder / name, error);
    if (!stored) {
        if (error != std::errc::no_such_file_or_directory) {
            kit::logf("Keychain item not readable: %s", error.message().c_str());
        }
        return std::nullopt;
    }
    // Every item is written sealed; one without the header is damaged or was put there by
    // someone else, and its content is not to be trusted.
    if (!isSealed(*stored)) {
        kit::log("Keychain item not readable: it is not sealed");
        return std::nullopt;
    }
    auto data = open(*stored, name);
    if (!data) kit::log("Keychain item not readable: it does not open with this device's key");
    return data;
}

bool FileKeychainStore::remove(std::string_view service, std::string_view account) {
    const std::filesystem::path folder = keychainFolder();
    // A link in place of the item itself is removed as the item is: the link goes, never what
    // it points at.
    if (const char* link = folderLink(folder)) {
        kit::logf("Keychain item not deleted: %s", link);
        return false;
    }
    return removeFile(folder / itemName(service, account), "Keychain item not deleted");
}

bool FileKeychainStore::contains(std::string_view service, std::string_view account) const {
    return isPresent(keychainFolder() / itemName(service, account));
}

bool FileKeychainStore::rememberRemoval(std::string_view service, std::string_view account) {
    std::filesystem::path folder = keychainFolder();
    if (const char* link = linkInPlace(folder, removalName(service, account))) {
        kit::logf("Keychain item removal not kept: %s", link);
        return false;
    }
    std::error_code error;
    if (!Folders::createOwnerOnly(folder, error) ||
        !Files::writeAtomically(folder / removalName(service, account), {}, kOwnerOnlyFile, error)) {
        kit::logf("Keychain item removal not kept: %s", error.message().c_str());
        return false;
    }
    return true;
}

bool FileKeychainStore::remembersRemoval(std::string_view service, std::string_view account) const {
    return isPresent(keychainFolder() / removalName(service, account));
}

bool FileKeychainStore::forgetRemoval(std::string_view service, std::string_view account) {
    const std::filesystem::path folder = keychainFolder();
    if (const char* link = folderLink(folder)) {
        kit::logf("Keychain item removal not deleted: %s", link);
        return false;
    }
    return removeFile(folder / removalName(service, account), "Keychain item removal not deleted");
}

bool FileKeychainStore::holdsItems() const {
    std::error_code error;
    std::filesystem::directory_iterator it(keychainFolder(), error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (it->path().extension() == kItemExtension) return true;
    }
    // A folder that exists but cannot be listed may hold items.
    return error && error != std::errc::no_such_file_or_directory;
}

bool FileKeychainStore::removeDeviceKeyWhenEmpty() {
    if (holdsItems()) return false;
    return removeFile(Keychain::deviceKeyPath(), "Keychain key not deleted");
}

KeychainRead FileKeychainStore::loadItem(std::string_view service, std::string_view account) {
    auto data = load(service, account);
    if (!data && contains(service, account)) return {{KeychainStatus::Failed}, std::nullopt};
    return {{}, std::move(data)};
}

namespace {

std::mutex storeMutex;
std::shared_ptr<KeychainStore> installedStore;

std::shared_ptr<KeychainStore> storeInUse() {
    std::lock_guard lock(storeMutex);
    if (installedStore) return installedStore;
    // Not owned: the file store lives as long as the process.
    return std::shared_ptr<KeychainStore>(std::shared_ptr<KeychainStore>(), &Keychain::fileStore());
}

}  // namespace

void Keychain::install(std::shared_ptr<KeychainStore> store) {
    std::lock_guard lock(storeMutex);
    installedStore = std::move(store);
}

FileKeychainStore& Keychain::fileStore() {
    static FileKeychainStore store;
    return store;
}

bool Keychain::save(std::string_view service, std::string_view account,
                    std::span<const std::uint8_t> data) {
    return storeInUse()->save(service, account, data);
}

std::optional<Bytes> Keychain::load(std::string_view service, std::string_view account) {
    return storeInUse()->load(service, account);
}

bool Keychain::remove(std::string_view service, std::string_view account) {
    return storeInUse()->remove(service, account);
}

KeychainOutcome Keychain::saveItem(std::string_view service, std::string_view account,
                                   std::span<const std::uint8_t> data) {
    return storeInUse()->saveItem(service, account, data);
}

KeychainRead Keychain::loadItem(std::string_view service, std::string_view account) {
    return storeInUse()->loadItem(service, account);
}

KeychainOutcome Keychain::removeItem(std::string_view service, std::string_view account) {
    return storeInUse()->removeItem(service, account);
}

std::optional<Bytes> Keychain::archive(const Value& object, std::string* error) {
    return PropertyList::toBinary(object, error);
}

std::optional<Value> Keychain::unarchive(std::span<const std::uint8_t> data, std::string* error) {
    if (data.size() < kBinaryMagic.size() ||
        std::memcmp(data.data(), kBinaryMagic.data(), kBinaryMagic.size()) != 0) {
        if (error) *error = "not an archive";
        return std::nullopt;
    }
    return PropertyList::parse(data, error);
}

std::filesystem::path Keychain::deviceKeyPath() { return Folders::dataFolder() / "device.key"; }

std::optional<Value> Keychain::loadArchived(std::string_view key) {
    auto data = load(key, key);
    if (!data) return std::nullopt;
    std::string reason;
    auto object = unarchive(*data, &reason);
    if (!object) {
        kit::logf("Unarchive of %.*s failed: %s", static_cast<int>(key.size()), key.data(),
                  reason.c_str());
    }
    return object;
}

}  // namespace kit
