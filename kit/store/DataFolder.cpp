#include "kit/store/DataFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "kit/core/Log.h"
#include "kit/store/Files.h"
#include "kit/store/Folders.h"
#include "kit/store/Keychain.h"

namespace kit {

namespace {

constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

constexpr const char* kKeychainFolder = "keychain";
constexpr const char* kDocumentsFolder = "Documents";
// What the app keeps in its data folder: its folders, and the files written there whole.
constexpr std::string_view kOwnFolders[] = {kKeychainFolder, kDocumentsFolder, "Caches"};
constexpr std::string_view kOwnFiles[] = {"device.key", "Preferences.plist"};

// Takes the group's and others' rights off `path` when it has any and is of `type` (S_IFDIR,
// S_IFREG); anything else there is left alone. The entry is opened without following a link
// and without blocking, and changed through its descriptor, so what is changed is what was
// looked at.
void makeOwnerOnly(const std::filesystem::path& path, mode_t type, const char* what) {
    const int flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY |
                      (type == S_IFDIR ? O_DIRECTORY : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return;
    struct stat info {};
    // A sticky folder is a shared one (/tmp): a data folder set there is the user's choice, and
    // taking the others' rights off it would break the system rather than protect the app.
    if (::fstat(fd, &info) == 0 && (info.st_mode & S_IFMT) == type && (info.st_mode & kOthers) != 0 &&
        (info.st_mode & S_ISVTX) == 0) {
        const mode_t tightened = info.st_mode & S_IRWXU;
        if (::fchmod(fd, tightened) == 0) {
            kit::logf("The %s was open to others (mode %03o); it is now owner-only (mode %03o)", what,
                      static_cast<unsigned>(info.st_mode & 0777), static_cast<unsigned>(tightened));
        } else {
            kit::logf("The %s is open to others (mode %03o) and could not be made owner-only", what,
                      static_cast<unsigned>(info.st_mode & 0777));
        }
    }
    ::close(fd);
}

}  // namespace

DataFolder::Hold::Hold(Status status, int fd, std::string error)
    : status_(status), fd_(fd), error_(std::move(error)) {}

DataFolder::Hold::Hold(Hold&& other) noexcept
    : status_(other.status_), fd_(std::exchange(other.fd_, -1)), error_(std::move(other.error_)) {}

DataFolder::Hold& DataFolder::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        status_ = other.status_;
        fd_ = std::exchange(other.fd_, -1);
        error_ = std::move(other.error_);
    }
    return *this;
}

DataFolder::Hold::~Hold() {
    if (fd_ >= 0) ::close(fd_);
}

DataFolder::Hold DataFolder::hold(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / kLockFileName;
    auto failed = [&file](const std::string& reason) {
        return Hold{Hold::Status::failed, -1, file.string() + ": " + reason};
    };
    auto systemReason = [](int cause) { return std::error_code(cause, std::generic_category()).message(); };
    // Without blocking, and only a plain file: whatever was planted in its place is not waited on.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) return failed(systemReason(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return failed("not a regular file");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int cause = errno;
        ::close(fd);
        if (cause == EWOULDBLOCK) return {Hold::Status::inUse, -1, {}};
        return failed(systemReason(cause));
    }
    return {Hold::Status::held, fd, {}};
}

bool DataFolder::isOwnEntry(std::string_view name) {
    for (std::string_view own : kOwnFolders) {
        if (name == own) return true;
    }
    for (std::string_view own : kOwnFiles) {
        if (name == own) return true;
        // The temporary file of its write: "." + the name + "." + the suffix.
        if (Files::isTemporaryName(name) && name.size() > own.size() + 2 &&
            name.substr(1, own.size()) == own && name[own.size() + 1] == '.')
            return true;
    }
    return false;
}

void DataFolder::prepareAtStart() {
    // The folder is given by the user (NB_DATA_DIR) and may be reached through a link; only its
    // mode is looked at through the link, never what is inside.
    const std::filesystem::path data = Folders::dataFolder();
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(data, error);
    const std::filesystem::path& folder = error ? data : resolved;
    makeOwnerOnly(folder, S_IFDIR, "data folder");
    makeOwnerOnly(Keychain::deviceKeyPath(), S_IFREG, "keychain's device key");

    // The keychain and documents folders are the app's own; the data folder itself may hold
    // other programs' files of the same shape.
    std::size_t removed = Files::removeTemporaryFiles(folder, isOwnEntry);
    for (const char* own : {kKeychainFolder, kDocumentsFolder}) {
        removed += Files::removeTemporaryFiles(folder / own);
    }
    if (removed > 0) {
        kit::logf("Removed %zu leftover temporary files of writes cut short", removed);
    }
}

}  // namespace kit
