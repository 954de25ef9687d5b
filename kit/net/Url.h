#pragma once
// Addresses taken apart the way libcurl reads them, so that whatever checks an address checks
// what libcurl will fetch. Each caller keeps its own rule on top (which schemes, whether a host
// is needed); the parse itself names no address in what it answers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kit {

// The parts of an address.
struct Url {
    std::string scheme;  // in lower case
    std::string host;    // as written (an IPv6 address in its brackets); empty when there is none
    std::optional<std::uint16_t> port;  // only when the address names one
    std::string path;                   // "/" when the address has none; dot segments resolved
    std::optional<std::string> query;     // without its "?"
    std::optional<std::string> fragment;  // without its "#"
    bool hasUserInfo = false;             // a user name or password before the host
};

// Which schemes a parse takes.
enum class UrlSchemes {
    // Only those the linked libcurl can fetch.
    Fetchable,
    // Any well-formed one.
    Any,
};

// Reads `address` as libcurl does, and stricter in two ways libcurl is lenient: the scheme must be
// followed by exactly two slashes (libcurl also reads one or three, "http:///x" as the host "x"),
// and no blank, control character or NUL may appear anywhere (libcurl would read only up to a
// NUL). Answers nothing when it cannot read it, with *error (when given) set to why: a fixed text
// that never repeats the address.
std::optional<Url> parseUrl(std::string_view address, UrlSchemes schemes, std::string* error = nullptr);

}  // namespace kit
