#pragma once
// Small helpers shared by the store tests: environment overrides, a file-size limit that makes
// writes fail part-way (even for root, who ignores folder permissions), and file helpers.
#include "kit/store/Files.h"
#include "kit/store/Keychain.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storetest {

// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
class EnvOverride {
public:
    EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* previous = std::getenv(name)) previous_ = previous;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvOverride() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

// While alive, writing a file past `bytes` fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// A keychain store in place of the desktop's keyring, installed for the life of the object. It
// keeps what it is given until refuse(); then, as the Secret Service's store does once the
// keyring is locked (`locked`) or its daemon is gone, saves fail, a removal is kept for the next
// start (the item no longer loads), and loads fail too unless `readable`.
class RefusingKeychain : public kit::KeychainStore {
public:
    RefusingKeychain(bool locked, bool readable) : locked_(locked), readable_(readable) {}

    void refuse() { refusing_ = true; }
    std::optional<kit::Bytes> held(std::string_view service, std::string_view account) const {
        const auto found = items_.find(nameOf(service, account));
        return found == items_.end() ? std::nullopt : std::optional<kit::Bytes>(found->second);
    }

    bool save(std::string_view service, std::string_view account, std::span<const std::uint8_t> data) override {
        return saveItem(service, account, data).done();
    }
    std::optional<kit::Bytes> load(std::string_view service, std::string_view account) override {
        return loadItem(service, account).data;
    }
    bool remove(std::string_view service, std::string_view account) override {
        return removeItem(service, account).done();
    }
    kit::KeychainOutcome saveItem(std::string_view service, std::string_view account,
                                  std::span<const std::uint8_t> data) override {
        if (refusing_) return {kit::KeychainStatus::Failed, locked_};
        items_[nameOf(service, account)] = kit::Bytes(data.begin(), data.end());
        return {};
    }
    kit::KeychainRead loadItem(std::string_view service, std::string_view account) override {
        if (refusing_ && !readable_) return {{kit::KeychainStatus::Failed, locked_}, std::nullopt};
        return {{}, held(service, account)};
    }
    kit::KeychainOutcome removeItem(std::string_view service, std::string_view account) override {
        items_.erase(nameOf(service, account));
        if (refusing_) return {kit::KeychainStatus::Pending, locked_};
        return {};
    }

private:
    static std::string nameOf(std::string_view service, std::string_view account) {
        return std::string(service) + '\n' + std::string(account);
    }
    bool locked_;
    bool readable_;
    bool refusing_ = false;
    std::map<std::string, kit::Bytes> items_;
};

// Installs `store` as the keychain's for the life of the object.
class InstalledKeychain {
public:
    explicit InstalledKeychain(std::shared_ptr<kit::KeychainStore> store) { kit::Keychain::install(std::move(store)); }
    ~InstalledKeychain() { kit::Keychain::install(nullptr); }
    InstalledKeychain(const InstalledKeychain&) = delete;
    InstalledKeychain& operator=(const InstalledKeychain&) = delete;
};

// The bytes of `text`, as the stores take data.
inline kit::Bytes bytesOf(std::string_view text) { return kit::Bytes(text.begin(), text.end()); }

inline void writeText(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

inline bool runningAsRoot() { return ::geteuid() == 0; }

// Sets the immutable attribute of a file (or folder) for the life of the object: nobody, root
// included, may then write, rename or remove it; it can still be read. Not every file system
// or user may set it: held() tells.
class ImmutableFile {
public:
    explicit ImmutableFile(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        int flags = 0;
        held_ = fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0 &&
                (flags |= FS_IMMUTABLE_FL, ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0);
    }
    ~ImmutableFile() {
        int flags = 0;
        if (held_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

// Binary property lists built object by object, for files that no writer here would make.
class BinaryPlist {
public:
    // Adds an object of `head` (its marker and content) followed by references to `refs`, and
    // answers its index.
    std::size_t add(std::string head, std::vector<std::size_t> refs = {}) {
        objects_.push_back({std::move(head), std::move(refs)});
        return objects_.size() - 1;
    }
    // Reserves an index for an object that refers to objects added after it.
    std::size_t reserve() { return add(""); }
    void set(std::size_t index, std::string head, std::vector<std::size_t> refs = {}) {
        objects_[index] = {std::move(head), std::move(refs)};
    }

    // The marker of a container or text with `count` elements.
    static std::string marker(unsigned kind, std::uint64_t count) {
        if (count < 15) return std::string(1, static_cast<char>(kind << 4 | count));
        std::string head(1, static_cast<char>(kind << 4 | 0x0F));
        head += '\x13';
        for (int shift = 56; shift >= 0; shift -= 8) head += static_cast<char>(count >> shift);
        return head;
    }
    static std::string ascii(std::string_view text) {
        return marker(0x5, text.size()) + std::string(text);
    }
    static std::string utf16(std::u16string_view text) {
        std::string head = marker(0x6, text.size());
        for (char16_t unit : text) {
            head += static_cast<char>(unit >> 8);
            head += static_cast<char>(unit & 0xFF);
        }
        return head;
    }
    std::size_t array(std::vector<std::size_t> items) {
        std::string head = marker(0xA, items.size());
        return add(head, std::move(items));
    }
    std::size_t dict(std::vector<std::size_t> keys, std::vector<std::size_t> values) {
        std::string head = marker(0xD, keys.size());
        keys.insert(keys.end(), values.begin(), values.end());
        return add(head, std::move(keys));
    }

    kit::Bytes build(std::size_t top = 0) const {
        const int refSize = objects_.size() < 256 ? 1 : objects_.size() < 65536 ? 2 : 4;
        std::string data = "bplist00";
        std::vector<std::uint64_t> offsets;
        for (const auto& object : objects_) {
            offsets.push_back(data.size());
            data += object.head;
            for (std::size_t ref : object.refs) appendBigEndian(data, ref, refSize);
        }
        const std::uint64_t table = data.size();
        const int offsetSize = table < 256 ? 1 : table < 65536 ? 2 : 4;
        for (std::uint64_t offset : offsets) appendBigEndian(data, offset, offsetSize);
        data += std::string(6, '\0');
        data += static_cast<char>(offsetSize);
        data += static_cast<char>(refSize);
        appendBigEndian(data, objects_.size(), 8);
        appendBigEndian(data, top, 8);
        appendBigEndian(data, table, 8);
        return kit::Bytes(data.begin(), data.end());
    }

private:
    struct Object {
        std::string head;
        std::vector<std::size_t> refs;
    };
    static void appendBigEndian(std::string& data, std::uint64_t value, int size) {
        for (int i = size - 1; i >= 0; --i) data += static_cast<char>(value >> (8 * i));
    }
    std::vector<Object> objects_;
};

// `depth` arrays one inside another around `true`, as binary data.
inline kit::Bytes nestedBinaryArrays(std::size_t depth) {
    BinaryPlist plist;
    std::vector<std::size_t> arrays;
    for (std::size_t i = 0; i < depth; ++i) arrays.push_back(plist.reserve());
    const std::size_t leaf = plist.add("\x09");
    for (std::size_t i = 0; i < depth; ++i) {
        plist.set(arrays[i], BinaryPlist::marker(0xA, 1), {i + 1 < depth ? arrays[i + 1] : leaf});
    }
    return plist.build(arrays.empty() ? leaf : arrays[0]);
}

// `depth` elements named `element` one inside another, as XML.
inline std::string nestedXml(std::size_t depth, std::string_view element = "array",
                             std::string_view inside = "") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    for (std::size_t i = 0; i < depth; ++i) {
        xml += "<" + std::string(element) + ">" + std::string(inside);
    }
    xml += element == "dict" ? "" : "<true/>";
    for (std::size_t i = 0; i < depth; ++i) xml += "</" + std::string(element) + ">";
    return xml + "</plist>";
}

}  // namespace storetest
