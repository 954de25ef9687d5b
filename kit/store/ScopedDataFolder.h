#pragma once
// For tests: points the app's data folder (Folders::dataFolder) at a fresh temporary folder for
// the life of the object, then restores the previous setting and removes what was written.
#include <filesystem>
#include <optional>
#include <string>

namespace kit {

class ScopedDataFolder {
public:
    // The data folder is "<fresh temporary folder>/data"; it does not exist yet, so the first
    // use creates it as the app would. Throws std::runtime_error when no temporary folder can
    // be made.
    ScopedDataFolder();
    ~ScopedDataFolder();
    ScopedDataFolder(const ScopedDataFolder&) = delete;
    ScopedDataFolder& operator=(const ScopedDataFolder&) = delete;

    const std::filesystem::path& path() const { return data_; }

private:
    std::filesystem::path root_;
    std::filesystem::path data_;
    std::optional<std::string> previous_;
};

}  // namespace kit
