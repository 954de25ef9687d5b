#include "kit/store/Files.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// The one error of readAll that the system has no code for.
class NotRegularCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "kit.files"; }
    std::string message(int) const override { return "not a regular file"; }
};

std::error_code notRegularFile() {
    static const NotRegularCategory category;
    return {1, category};
}

// The suffix mkostemp replaces: six letters or digits.
constexpr std::size_t kTemporarySuffix = 6;

bool isLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Closes the descriptor on every path out of a function.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Closes now so that a failing close (a late write error on some file systems) is seen.
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, std::span<const std::uint8_t> data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t written = ::write(fd, data.data() + done, data.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

// Makes the rename itself durable. A failure here does not undo the replacement, so it is not
// reported.
void syncFolder(const std::filesystem::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

std::optional<Bytes> Files::readAll(const std::filesystem::path& path, std::error_code& error,
                                    std::size_t sizeLimit) {
    error.clear();
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, for ever when
    // none comes. On a regular file it changes nothing.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        error = lastError();
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        error = lastError();
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        error = notRegularFile();
        return std::nullopt;
    }
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > sizeLimit) {
        error = std::make_error_code(std::errc::file_too_large);
        return std::nullopt;
    }
    Bytes content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[16384];
    for (;;) {
        // The file may grow while it is read; what passes the limit is refused all the same.
        if (content.size() > sizeLimit) {
            error = std::make_error_code(std::errc::file_too_large);
            return std::nullopt;
        }
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            error = lastError();
            return std::nullopt;
        }
        if (count == 0) break;
        content.insert(content.end(), buffer, buffer + count);
    }
    return content;
}

bool Files::writeAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                            std::filesystem::perms permissions, std::error_code& error) {
    error.clear();
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    // A hidden name next to the target keeps the temporary file on the same file system, which
    // the rename needs, and out of listings of the folder.
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.valid()) {
        error = lastError();
        return false;
    }
    const std::string temporary = pattern;
    auto fail = [&](std::error_code code) {
        error = code;
        ::unlink(temporary.c_str());
        return false;
    };
    if (::fchmod(fd.get(), static_cast<mode_t>(permissions)) != 0) return fail(lastError());
    if (!writeAll(fd.get(), data)) return fail(lastError());
    if (::fsync(fd.get()) != 0) return fail(lastError());
    if (!fd.close()) return fail(lastError());
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(lastError());
    syncFolder(folder);
    return true;
}

bool Files::isTemporaryName(std::string_view name) {
    // "." + a name of at least one character + "." + the suffix.
    if (name.size() < 3 + kTemporarySuffix || name.front() != '.') return false;
    const std::size_t dot = name.size() - kTemporarySuffix - 1;
    if (name[dot] != '.') return false;
    for (char c : name.substr(dot + 1)) {
        if (!isLetterOrDigit(c)) return false;
    }
    return true;
}

std::size_t Files::removeTemporaryFiles(const std::filesystem::path& folder,
                                        const std::function<bool(std::string_view)>& ours) {
    std::size_t removed = 0;
    // A link in the folder's place leads out of it: what is there is not the app's.
    const int opened =
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) return 0;
    DIR* listing = ::fdopendir(opened);
    if (!listing) {
        ::close(opened);
        return 0;
    }
    const int folderFd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        if (!isTemporaryName(entry->d_name) || (ours && !ours(entry->d_name))) continue;
        // Only a regular file is something writeAtomically made; the entry is not followed.
        struct stat info {};
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        if (::unlinkat(folderFd, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}

}  // namespace kit
