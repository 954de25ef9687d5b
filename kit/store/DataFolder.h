#pragma once
// Care of the data folder at start, before anything in it is read.
//
// - The folder itself and the keychain's device key are made owner-only again when their modes
//   let others in (a copy, an unpacked backup, a hand-made folder), and that is logged.
// - Temporary files left by writes cut short (a crash between the write and the rename of
//   Files::writeAtomically) are removed from the data folder, the keychain folder and the
//   documents folder; in the data folder itself, only those of the app's own files. A link in
//   place of the keychain or documents folder is not followed. They hold old copies of what
//   they were to replace, the saved log-in's sealed record among them, which must not outlive
//   a log-out.
//
// Nothing else is touched: a stored file that is damaged or is no file at all is left in place,
// for its store to report when it reads it.
//
// One program at a time uses a data folder: it holds the folder (hold) from its start to its end.
#include <filesystem>
#include <string>
#include <string_view>

namespace kit {

class DataFolder {
public:
    // A process's hold on a data folder: while one lasts, no other hold on the same folder is
    // given, in this process or any other. It is an advisory lock (flock) on the file
    // kLockFileName in the folder, which the system lets go when the process ends, however it
    // ends: a program that was killed never keeps the next one out. The file stays in the folder.
    class Hold {
    public:
        enum class Status {
            held,
            inUse,   // another hold has the folder
            failed,  // the lock file could not be opened or locked (error() says why)
        };

        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        Status status() const { return status_; }
        // The system's reason when the hold failed, else empty.
        const std::string& error() const { return error_; }

    private:
        friend class DataFolder;
        Hold(Status status, int fd, std::string error);

        Status status_ = Status::failed;
        int fd_ = -1;
        std::string error_;
    };

    // The lock file's name in the data folder. It is not one of the app's own entries
    // (isOwnEntry): emptying the folder leaves it, so that a hold on it is never outlived by a
    // new file of the same name that a second program could lock.
    static constexpr std::string_view kLockFileName = "nubrisa.lock";

    // Holds `folder`, an existing folder, for the life of the answer. The lock file is made
    // owner-only when missing; a link in its place is not followed.
    static Hold hold(const std::filesystem::path& folder);

    static void prepareAtStart();

    // Whether `name`, an entry of the data folder itself, is one the app keeps there (its
    // folders, its files, and the leftovers of their writes). The folder may be shared with
    // other files: whatever else is in it is not the app's to remove.
    static bool isOwnEntry(std::string_view name);
};

}  // namespace kit
