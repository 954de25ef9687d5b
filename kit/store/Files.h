#pragma once
// Whole-file reads and atomic replacement of a file, for the stores that keep the app's data.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

namespace kit {

using Bytes = std::vector<std::uint8_t>;

class Files {
public:
    // The whole content of `path`; nullopt with `error` set when it cannot be read
    // (std::errc::no_such_file_or_directory when there is no such file).
    static std::optional<Bytes> readAll(const std::filesystem::path& path, std::error_code& error);

    // Replaces `path` with `data`: the bytes go to a temporary file in the same folder, which
    // gets `permissions`, is flushed to disk and then renamed over `path`. Readers see either
    // the old content or the new one, and a failure at any step leaves the old file as it was.
    static bool writeAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                                std::filesystem::perms permissions, std::error_code& error);
};

}  // namespace kit
