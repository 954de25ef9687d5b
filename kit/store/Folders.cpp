/*
 * Works out where the app's data folder is, from NB_DATA_DIR, an absolute XDG_DATA_HOME, the home
 * folder or, failing all, a path relative to the current folder, and creates it owner-only. The
 * environment is read on each call, so nothing is cached. ensured only logs a failed creation, so
 * the caller meets it at its first write.
 */
#include "kit/store/Folders.h"

#include "kit/core/Log.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kit {

namespace {

constexpr auto kOwnerOnly = std::filesystem::perms::owner_all;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::filesystem::path homeFolder() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    // Without HOME (a service, a stripped environment) the password database still knows it.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A zero result with found still null means the user has no entry, and a buffer too small
    // makes the call fail; either way no home is known.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return {};
}

std::filesystem::path resolveDataFolder() {
    std::string explicitFolder = environment("NB_DATA_DIR");
    if (!explicitFolder.empty()) return explicitFolder;
    // Relative values of XDG_DATA_HOME are invalid and must be ignored.
    std::filesystem::path xdg = environment("XDG_DATA_HOME");
    if (!xdg.empty() && xdg.is_absolute()) return xdg / "nubrisa";
    std::filesystem::path home = homeFolder();
    if (home.empty()) {
        kit::log("No home folder known; keeping the app's data in the current folder");
        // Relative, so it resolves against the working folder at each use.
        return std::filesystem::path(".local") / "share" / "nubrisa";
    }
    return home / ".local" / "share" / "nubrisa";
}

std::filesystem::path ensured(std::filesystem::path folder) {
    std::error_code error;
    if (!Folders::createOwnerOnly(folder, error)) {
        kit::logf("Could not create the folder %s: %s", folder.c_str(), error.message().c_str());
    }
    return folder;
}

}  // namespace

bool Folders::createOwnerOnly(const std::filesystem::path& folder, std::error_code& error) {
    error.clear();
    std::filesystem::path partial;
    // Each component is made in turn: for "/a/b" the steps are "/", "/a", "/a/b", and those
    // already present answer EEXIST and are passed over.
    for (const auto& component : folder) {
        partial /= component;
        if (::mkdir(partial.c_str(), static_cast<mode_t>(kOwnerOnly)) == 0) {
            // mkdir applies the umask; a folder made here must be exactly owner-only.
            if (::chmod(partial.c_str(), static_cast<mode_t>(kOwnerOnly)) != 0) {
                error = {errno, std::generic_category()};
                return false;
            }
        } else if (errno != EEXIST) {
            // Some systems answer EACCES or EROFS for a folder that exists already.
            int cause = errno;
            std::error_code ignored;
            if (!std::filesystem::is_directory(partial, ignored)) {
                error = {cause, std::generic_category()};
                return false;
            }
        }
    }
    // mkdir answers EEXIST for a plain file too, so a file at the last step gets through the loop
    // and is caught here; is_directory leaves error clear when the entry is merely not a folder.
    if (!std::filesystem::is_directory(folder, error)) {
        if (!error) error = std::make_error_code(std::errc::not_a_directory);
        return false;
    }
    return true;
}

std::filesystem::path Folders::dataFolder() { return ensured(resolveDataFolder()); }

std::filesystem::path Folders::dataFolderLocation() { return resolveDataFolder(); }

// The data folder is ensured first through dataFolder, then Documents inside it.
std::filesystem::path Folders::documentsFolder() { return ensured(dataFolder() / "Documents"); }

}  // namespace kit
