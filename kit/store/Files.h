#pragma once
// Whole-file reads and atomic replacement of a file, for the stores that keep the app's data.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

namespace kit {

using Bytes = std::vector<std::uint8_t>;

class Files {
public:
    // Larger than any file the app keeps or reads whole.
    static constexpr std::size_t kDefaultSizeLimit = 16 * 1024 * 1024;

    // The whole content of `path`; nullopt with `error` set when it cannot be read
    // (std::errc::no_such_file_or_directory when there is no such file). Only a regular file
    // of at most `sizeLimit` bytes is read: anything else (a folder, a FIFO or a device planted
    // in its place, which could block the read for ever) is refused with an error whose
    // message is "not a regular file", and a larger file with std::errc::file_too_large. The
    // open itself never blocks.
    static std::optional<Bytes> readAll(const std::filesystem::path& path, std::error_code& error,
                                        std::size_t sizeLimit = kDefaultSizeLimit);

    // Replaces `path` with `data`: the bytes go to a temporary file in the same folder, which
    // gets `permissions`, is flushed to disk and then renamed over `path`. Readers see either
    // the old content or the new one, and a failure at any step leaves the old file as it was.
    // The temporary file is named "." + the target's name + "." + six letters or digits; a
    // crash between its write and the rename leaves it behind (see removeTemporaryFiles).
    static bool writeAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                                std::filesystem::perms permissions, std::error_code& error);

    // True when `name` has the shape of writeAtomically's temporary files.
    static bool isTemporaryName(std::string_view name);

    // Removes the regular files of `folder` (not of its subfolders) whose names are
    // isTemporaryName's and, when `ours` is given, for which it answers true: leftovers of
    // writes cut short. `folder` is not followed when it is a link (nothing is removed then).
    // Answers how many went; a folder that cannot be listed counts none.
    static std::size_t removeTemporaryFiles(const std::filesystem::path& folder,
                                            const std::function<bool(std::string_view)>& ours = {});
};

}  // namespace kit
