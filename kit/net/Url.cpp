/*
 * Parses addresses with libcurl's URL API after a stricter pre-check of its own. parseUrl rejects
 * blanks, control characters and a scheme not followed by exactly two slashes, then hands the text
 * to a CURLU handle owned by a unique_ptr and copies each part out through partOf into a Url.
 * Every refusal goes through one lambda that sets *error to a fixed text.
 */
#include "kit/net/Url.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

namespace kit {

namespace {

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Frees whatever libcurl handed back, error or not, and answers nothing for a part the address
// lacks.
std::optional<std::string> partOf(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    std::optional<std::string> value;
    if (curl_url_get(url, which, &text, 0) == CURLUE_OK && text) value = text;
    curl_free(text);
    return value;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSchemeCharacter(char c) {
    return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The length of the scheme `address` starts with, up to its ":"; 0 when it starts with none.
std::size_t schemeLength(std::string_view address) {
    if (address.empty() || !isLetter(address.front())) return 0;
    std::size_t length = 1;
    while (length < address.size() && isSchemeCharacter(address[length])) ++length;
    return length < address.size() && address[length] == ':' ? length : 0;
}

}  // namespace

std::optional<Url> parseUrl(std::string_view address, UrlSchemes schemes, std::string* error) {
    const auto refuse = [&](const char* why) -> std::optional<Url> {
        if (error) *error = why;
        return std::nullopt;
    };
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above pass, since they compare as unsigned; a NUL, which libcurl would
        // stop at, is caught here.
        if (byte <= 0x20 || byte == 0x7F) return refuse("The address holds a blank or a control character");
    }
    const std::size_t scheme = schemeLength(address);
    if (scheme == 0) return refuse("The address has no scheme");
    const std::string_view rest = address.substr(scheme + 1);
    if (!rest.starts_with("//") || rest.substr(2).starts_with("/")) {
        return refuse("The scheme is not followed by two slashes");
    }

    CurlUrl parsed(curl_url(), &curl_url_cleanup);
    if (!parsed) return refuse("Out of memory");
    // Without CURLU_NON_SUPPORT_SCHEME libcurl refuses schemes it cannot fetch, which is what
    // UrlSchemes::Fetchable relies on.
    const unsigned int flags = schemes == UrlSchemes::Any ? CURLU_NON_SUPPORT_SCHEME : 0;
    // No NUL inside (checked above), so the copy hands libcurl the whole address.
    const std::string text(address);
    if (const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), flags);
        code != CURLUE_OK) {
        // libcurl's texts for its codes are fixed and name no part of the address.
        return refuse(curl_url_strerror(code));
    }
    Url url;
    url.scheme = partOf(parsed.get(), CURLUPART_SCHEME).value_or("");
    url.host = partOf(parsed.get(), CURLUPART_HOST).value_or("");
    if (const auto port = partOf(parsed.get(), CURLUPART_PORT)) {
        // libcurl has checked it is a number up to 65535.
        std::uint16_t number = 0;
        // Reads the decimal digits straight into the 16-bit value.
        std::from_chars(port->data(), port->data() + port->size(), number);
        url.port = number;
    }
    // A path that libcurl does not report becomes "/".
    url.path = partOf(parsed.get(), CURLUPART_PATH).value_or("/");
    url.query = partOf(parsed.get(), CURLUPART_QUERY);
    url.fragment = partOf(parsed.get(), CURLUPART_FRAGMENT);
    // A user name or a password alone is enough to mark the address as carrying user info.
    url.hasUserInfo = partOf(parsed.get(), CURLUPART_USER) || partOf(parsed.get(), CURLUPART_PASSWORD);
    return url;
}

}  // namespace kit
