/*
 * Builds the server's request texts: path joins action and method under "/nubrisa/", and text adds
 * "?" and the pairs, with each name and value passed through escape.
 */
#include "app/net/NBRequest.h"

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string NBRequest::escape(std::string_view component) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(component.size());
    for (unsigned char c : component) {
        if (isUnreserved(c)) {
            escaped.push_back(static_cast<char>(c));
        } else {
            escaped.push_back('%');
            // Each other byte becomes two uppercase hex digits, high nibble first: a blank (0x20)
            // gives "%20", "&" gives "%26", and each byte of a UTF-8 sequence is escaped on its
            // own.
            escaped.push_back(hex[c >> 4]);
            escaped.push_back(hex[c & 0x0F]);
        }
    }
    return escaped;
}

std::string NBRequest::path(std::string_view action, std::string_view method) {
    std::string text = "/nubrisa/";
    text.append(action);
    text.push_back('/');
    text.append(method);
    return text;
}

std::string NBRequest::text(std::string_view action, std::string_view method, const Pairs& pairs) {
    std::string text = path(action, method);
    text.push_back('?');
    bool first = true;
    // With no pairs the text still ends in "?"; text("a", "b", {{"n", "x y"}}) gives
    // "/nubrisa/a/b?n=x%20y".
    for (const auto& [name, value] : pairs) {
        if (!first) text.push_back('&');
        first = false;
        text += escape(name);
        text.push_back('=');
        text += escape(value);
    }
    return text;
}
