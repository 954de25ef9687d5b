#pragma once
// Where the app keeps its own files: one data folder, readable by its owner only, holding the
// documents folder, the user defaults and the keychain.
#include <filesystem>
#include <system_error>

namespace kit {

class Folders {
public:
    // The app's data folder: the environment variable NB_DATA_DIR when set, else
    // $XDG_DATA_HOME/nubrisa, else ~/.local/share/nubrisa. Created (with any missing parent)
    // with owner-only permissions when missing; a folder that cannot be created is logged and
    // its path answered all the same, so the failure shows when a file is written there.
    // The environment is read at every call, so tests can point it elsewhere.
    static std::filesystem::path dataFolder();

    // "<data folder>/Documents", created owner-only when missing.
    static std::filesystem::path documentsFolder();

    // Where dataFolder() is now, as read from the environment, without creating anything: for
    // a caller that made its folders once and only needs to know whether they have moved since.
    static std::filesystem::path dataFolderLocation();

    // Creates `folder` and its missing parents with permissions 0700. A folder that exists
    // already is left as it is. False with `error` set when `folder` is not a usable folder.
    static bool createOwnerOnly(const std::filesystem::path& folder, std::error_code& error);
};

}  // namespace kit
