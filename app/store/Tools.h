#pragma once
// Small shared operations of every part of the app: colours from hex text, date text from
// server times, the mobile-number check, the password digest, key lookups in hand-back texts,
// files in the documents folder. Static operations only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/Color.h"
#include "kit/core/Geometry.h"
#include "kit/core/Value.h"

namespace kit {
class TextField;
class ViewController;
class Image;
}  // namespace kit

class Tools {
public:
    Tools() = delete;

    // An opaque colour from six hex digits "rrggbb" (characters 1-2, 3-4 and 5-6). Only the
    // first six characters count; a pair that does not start with a hex digit reads as 0, and
    // a text shorter than six characters gives black.
    static kit::Color getColor(std::string_view hex);

    // View helpers (defined in Tools+Views.cpp).
    static void placeHolderColorWithTextField(kit::TextField& field);
    static void setDisplayCustomTitleText_Navc(const std::string& title,
                                               kit::ViewController& screen);
    static bool createThumbImage_size_percent_toPath(const kit::Image& image, kit::Size size,
                                                     double percent, const std::string& path);
    // Network probe (defined in Tools+Network.cpp).
    static bool isNetwork();

    // "yyyy-MM-dd HH:mm" in the process's time zone, of a server time in milliseconds since 1970
    // (a number or a text starting with one; anything else counts as 0). The milliseconds are
    // cut toward zero to whole seconds. An instant the system cannot express gives "".
    static std::string getDateStr(const kit::Value& milliseconds);

    // Whether the whole text is a mainland mobile number of one of the known prefixes.
    static bool validateMobile(std::string_view text);

    // The MD5 digest of the text's bytes as 32 lowercase hex digits.
    static std::string md5(std::string_view text);

    // The value of `key` in "a=1&b=2" or "?a=1&b=2" (keys compared without regard to ASCII
    // case): the text after "key=" up to the next "&" or the end; "" when the key is absent.
    static std::string jiexi_webaddress(std::string_view key, std::string_view text);
    // The same with "-" as the separator: "cardType=1-deviceId=7".
    static std::string jiexi1_webaddress(std::string_view key, std::string_view text);

    // The path of `name` in the documents folder; an empty file, owner read and write only,
    // is created there first when there is none (a failure shows when the caller uses the
    // file). A name that would lead out of the folder (absolute, or with a ".." part) is
    // refused with a log line and answers "".
    static std::string filePath(std::string_view name);

    // False only for a text with at least one character: true for none, the JSON null, the
    // empty text and every value that is not a text.
    static bool isStringIsNULL(const kit::Value& value);
    static bool isStringIsNULL(const kit::Value* value);

    // The operating system's version text: VERSION_ID of /etc/os-release, else the kernel release.
    static std::string getSystemVersion();

    // Not used by the app's screens; kept small.

    // "<n>MB" with one decimal: the items directly in the documents folder plus every file
    // under the caches folder, in mebibytes.
    static std::string sumHuanCun();
    // The size in bytes of the file at `path`; 0 when there is none.
    static std::uint64_t fileSizeAtPathOC(const std::string& path);
    // The size of the files under `folderPath`, in mebibytes.
    static double getFilePath(const std::string& folderPath);

    // Removes every file directly in the documents folder whose extension is `extension`.
    static void deletefile(std::string_view extension);
    static void deletePlist();
    static void deleteTxt();
    // The documents folder's ".jpg" files, then everything in the caches folder.
    static void deleteJpg();
    static void deletefileCaches();

    // The hardware address of the first network interface that is not a loopback one (by
    // name), as "%x:%x:%x:%x:%x:%x" in upper case; none when there is none.
    static std::optional<std::string> macaddress();

    // Whole-text checks.
    static bool isValidateEmail(std::string_view text);
    // Digits only; the empty text passes.
    static bool isValidateNumber(std::string_view text);

    // The text without "<p>", "</p>", "<P>", "</P>", "<BR>", "<STRONG>", "</STRONG>", "&nbsp;".
    static std::string deleteStr(std::string_view text);

    // The value's integer value as decimal text.
    static std::string nullStringCovnertZeroInt(const kit::Value& value);
};
