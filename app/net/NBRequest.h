#pragma once
// Request texts for the maker's server: "/nubrisa/<action>/<method>?name=value&name=value".
//
// Every name and value is percent-escaped as a URL component (UTF-8; everything but ASCII
// letters, digits and "-", ".", "_", "~" becomes "%" and two uppercase hexadecimal digits) before
// the pairs are joined, so a typed or received value holding "&", "=", "+", "#", "%", blanks or
// non-ASCII text stays one value of its own name. The path, "?", and the "&" and "=" between
// pairs are written as they stand. For plain values (letters and digits) this gives the same
// bytes as escaping the whole text.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class NBRequest {
public:
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    // "/nubrisa/<action>/<method>?" followed by the pairs in the order given.
    static std::string text(std::string_view action, std::string_view method, const Pairs& pairs);

    // "/nubrisa/<action>/<method>", with no "?" and no query (the card-type list).
    static std::string path(std::string_view action, std::string_view method);

    // One URL component, escaped as described above.
    static std::string escape(std::string_view component);
};
