#include "app/store/Tools.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <regex>
#include <system_error>

#include "app/store/ToolsSystem.h"
#include "kit/core/Log.h"
#include "kit/store/Folders.h"

namespace {

namespace fs = std::filesystem;

// The value of an NSScanner-style hex read: the leading hex digits of `text`, 0 without any.
unsigned leadingHex(std::string_view text) {
    unsigned value = 0;
    for (char c : text) {
        int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                : -1;
        if (digit < 0) break;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The match of "(^|<separator>|\?)+<key>=+([^<separator>]*)(<separator>|$)", case-insensitive,
// first match, group 2. Written out by hand: a regular-expression engine that recurses per
// character overflows the stack on a long hand-back text, and the text comes from outside.
//
// The key starts where the text starts or right after a separator or "?"; at least one "="
// follows it; the value runs from after the "="s to the next separator or the end. The first
// such place in the text wins.
std::string valueOfKey(std::string_view key, std::string_view text, char separator) {
    for (std::size_t start = 0; start + key.size() <= text.size(); ++start) {
        if (start > 0 && text[start - 1] != separator && text[start - 1] != '?') continue;
        if (!equalsIgnoringAsciiCase(text.substr(start, key.size()), key)) continue;
        std::size_t position = start + key.size();
        if (position >= text.size() || text[position] != '=') continue;
        while (position < text.size() && text[position] == '=') ++position;
        std::size_t end = text.find(separator, position);
        return std::string(text.substr(
            position, end == std::string_view::npos ? std::string_view::npos : end - position));
    }
    return {};
}

fs::path cachesFolder() { return kit::Folders::dataFolder() / "Caches"; }

// Removes what is in `folder`, keeping the folder.
void removeContents(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

kit::Color Tools::getColor(std::string_view hex) {
    if (hex.size() < 6) return kit::Color::black();
    return kit::Color::rgba(leadingHex(hex.substr(0, 2)) / 255.0,
                            leadingHex(hex.substr(2, 2)) / 255.0,
                            leadingHex(hex.substr(4, 2)) / 255.0, 1);
}

std::string Tools::getDateStr(const kit::Value& milliseconds) {
    std::time_t seconds = static_cast<std::time_t>(kit::longLongValue(milliseconds) / 1000);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d",
                  static_cast<long long>(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min);
    return text;
}

bool Tools::validateMobile(std::string_view text) {
    // Prefixes 130-139, 150-153, 155-159, 180, 182, 185-189; the carriers' own lists follow.
    static const std::array<std::regex, 4> patterns = {
        std::regex(R"(^1(3[0-9]|5[0-35-9]|8[025-9])\d{8}$)"),
        std::regex(R"(^1(34[0-8]|(3[5-9]|5[017-9]|8[278])\d)\d{7}$)"),
        std::regex(R"(^1(3[0-2]|5[256]|8[56])\d{8}$)"),
        std::regex(R"(^1((33|53|8[09])[0-9]|349)\d{7}$)"),
    };
    // Every pattern needs exactly eleven characters; longer texts are refused before any match,
    // so no pattern ever runs over a long text.
    if (text.size() != 11) return false;
    for (const auto& pattern : patterns) {
        if (std::regex_match(text.begin(), text.end(), pattern)) return true;
    }
    return false;
}

std::string Tools::md5(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

std::string Tools::jiexi_webaddress(std::string_view key, std::string_view text) {
    return valueOfKey(key, text, '&');
}

std::string Tools::jiexi1_webaddress(std::string_view key, std::string_view text) {
    return valueOfKey(key, text, '-');
}

std::string Tools::filePath(std::string_view name) {
    const fs::path relative(name);
    bool leaves = relative.has_root_path();
    for (const auto& part : relative) leaves = leaves || part == "..";
    if (leaves) {
        kit::logf("文件名不在文档目录内，已拒绝：%.*s", static_cast<int>(name.size()), name.data());
        return {};
    }
    fs::path path = kit::Folders::documentsFolder() / relative;
    // Owner-only from the start, like every file of the app; a file that is there already
    // (or a link in its place) is left as it is.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    return path.string();
}

bool Tools::isStringIsNULL(const kit::Value& value) {
    return !value.is_string() || value.get_ref<const std::string&>().empty();
}

bool Tools::isStringIsNULL(const kit::Value* value) { return !value || isStringIsNULL(*value); }

std::string Tools::getSystemVersion() {
    if (auto version = ToolsSystem::versionIdFrom("/etc/os-release")) return *version;
    struct utsname names {};
    if (::uname(&names) == 0) return names.release;
    return {};
}

std::string Tools::sumHuanCun() {
    double megabytes = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kit::Folders::documentsFolder(), error)) {
        megabytes += static_cast<double>(fileSizeAtPathOC(entry.path().string())) / 1024 / 1024;
    }
    megabytes += getFilePath(cachesFolder().string());
    char text[64];
    std::snprintf(text, sizeof text, "%.1fMB", megabytes);
    return text;
}

std::uint64_t Tools::fileSizeAtPathOC(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return 0;
    std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

double Tools::getFilePath(const std::string& folderPath) {
    std::uint64_t bytes = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(
             folderPath, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        bytes += fileSizeAtPathOC(it->path().string());
    }
    return static_cast<double>(bytes) / 1024 / 1024;
}

void Tools::deletefile(std::string_view extension) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kit::Folders::documentsFolder(), error)) {
        std::error_code ignored;
        if (entry.is_directory(ignored)) continue;
        std::string suffix = entry.path().extension().string();
        if (!suffix.empty() && std::string_view(suffix).substr(1) == extension)
            fs::remove(entry.path(), ignored);
    }
}

void Tools::deletePlist() { deletefile("plist"); }

void Tools::deleteTxt() { deletefile("txt"); }

void Tools::deleteJpg() {
    deletefile("jpg");
    deletefileCaches();
}

void Tools::deletefileCaches() { removeContents(cachesFolder()); }

std::optional<std::string> Tools::macaddress() {
    return ToolsSystem::macAddressFrom("/sys/class/net");
}

bool Tools::isValidateEmail(std::string_view text) {
    // "[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4}" over the whole text, written out so that
    // no long text can make a matcher recurse: a local part, one "@", then a domain whose part
    // after its last dot is 2 to 4 letters and whose part before it is not empty.
    auto local = [](char c) {
        return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '_' || c == '%' ||
               c == '+' || c == '-';
    };
    auto domain = [](char c) {
        return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '-';
    };
    std::size_t at = text.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    for (char c : text.substr(0, at)) {
        if (!local(c)) return false;
    }
    std::string_view host = text.substr(at + 1);
    for (char c : host) {
        if (!domain(c)) return false;
    }
    std::size_t dot = host.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string_view top = host.substr(dot + 1);
    if (top.size() < 2 || top.size() > 4) return false;
    for (char c : top) {
        if (!isAsciiLetter(c)) return false;
    }
    return true;
}

bool Tools::isValidateNumber(std::string_view text) {
    for (char c : text) {
        if (!isAsciiDigit(c)) return false;
    }
    return true;
}

std::string Tools::deleteStr(std::string_view text) {
    std::string result(text);
    for (std::string_view tag :
         {"<p>", "</p>", "<P>", "</P>", "<BR>", "<STRONG>", "</STRONG>", "&nbsp;"}) {
        for (std::size_t at = result.find(tag); at != std::string::npos;
             at = result.find(tag, at)) {
            result.erase(at, tag.size());
        }
    }
    return result;
}

std::string Tools::nullStringCovnertZeroInt(const kit::Value& value) {
    return std::to_string(kit::intValue(value));
}
