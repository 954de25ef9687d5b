#include "kit/store/ScopedDataFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace kit {

namespace {

constexpr const char* kVariable = "NB_DATA_DIR";

// A test may leave a folder without write or search permission (to make a save fail); give
// the owner full access again so that the whole tree can be removed.
void restoreOwnerAccess(const std::filesystem::path& root) {
    std::error_code error;
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 error);
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
        }
    }
}

}  // namespace

ScopedDataFolder::ScopedDataFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nubrisa-data-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary data folder");
    root_ = pattern;
    data_ = root_ / "data";
    if (const char* previous = std::getenv(kVariable)) previous_ = previous;
    ::setenv(kVariable, data_.c_str(), 1);
}

ScopedDataFolder::~ScopedDataFolder() {
    if (previous_) {
        ::setenv(kVariable, previous_->c_str(), 1);
    } else {
        ::unsetenv(kVariable);
    }
    restoreOwnerAccess(root_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

}  // namespace kit
