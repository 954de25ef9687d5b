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
#include <string_view>

namespace kit {

class DataFolder {
public:
    static void prepareAtStart();

    // Whether `name`, an entry of the data folder itself, is one the app keeps there (its
    // folders, its files, and the leftovers of their writes). The folder may be shared with
    // other files: whatever else is in it is not the app's to remove.
    static bool isOwnEntry(std::string_view name);
};

}  // namespace kit
