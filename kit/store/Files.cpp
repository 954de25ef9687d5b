#include "kit/store/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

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

std::optional<Bytes> Files::readAll(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        error = lastError();
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        error = lastError();
        return std::nullopt;
    }
    if (S_ISDIR(info.st_mode)) {
        error = std::make_error_code(std::errc::is_a_directory);
        return std::nullopt;
    }
    Bytes content;
    std::uint8_t buffer[16384];
    for (;;) {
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

}  // namespace kit
