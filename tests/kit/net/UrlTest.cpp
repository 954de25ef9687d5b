/*
 * Checks parseUrl against two tables: addresses it must split into scheme, host, port, path,
 * query, fragment and a user-info flag, and addresses it must refuse with a non-empty error.
 * UrlSchemes::Fetchable limits the scheme to ones libcurl fetches, while UrlSchemes::Any lets
 * other schemes through. Every refused address holds the word "secret", so the test can also check
 * that no error message quotes the address.
 */
#include "kit/net/Url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kit {
namespace {

using namespace std::string_literals;

TEST(ParseUrl, TakesAnAddressApartAsLibcurlReadsIt) {
    struct Case {
        std::string address;
        UrlSchemes schemes;
        std::string scheme, host;
        // Empty when the address gives no port; no scheme default is filled in.
        std::optional<std::uint16_t> port;
        std::string path;
        std::optional<std::string> query, fragment;
        // The cases compare only whether user info was present, not its text.
        bool hasUserInfo;
    };
    // Worked expectations: the scheme is lowercased but the host keeps its case, an empty path
    // becomes "/", "/x/../y" resolves to "/y", a "/" inside the query or fragment does not start
    // the path, "0080" reads as port 80, and a backslash before "@" stays in the user info,
    // leaving host "t".
    const std::vector<Case> cases = {
        {"http://127.0.0.1:8080/nubrisa/?a=1#top", UrlSchemes::Fetchable, "http", "127.0.0.1", 8080,
         "/nubrisa/", "a=1", "top", false},
        {"HTTPS://Api.Example.com", UrlSchemes::Fetchable, "https", "Api.Example.com", std::nullopt,
         "/", std::nullopt, std::nullopt, false},
        {"https://user:pw@[::1]:8443/x/../y", UrlSchemes::Fetchable, "https", "[::1]", 8443, "/y",
         std::nullopt, std::nullopt, true},
        {"https://:1\\@t", UrlSchemes::Fetchable, "https", "t", std::nullopt, "/", std::nullopt,
         std::nullopt, true},
        {"http://h?q=/x#f/y", UrlSchemes::Fetchable, "http", "h", std::nullopt, "/", "q=/x", "f/y",
         false},
        {"http://h:0080/", UrlSchemes::Fetchable, "http", "h", 80, "/", std::nullopt, std::nullopt,
         false},
        {"weixin://app", UrlSchemes::Any, "weixin", "app", std::nullopt, "/", std::nullopt,
         std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::string error;
        const std::optional<Url> url = parseUrl(c.address, c.schemes, &error);
        // Streaming the error explains why an address that should parse was refused.
        ASSERT_TRUE(url) << error;
        EXPECT_EQ(url->scheme, c.scheme);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->path, c.path);
        EXPECT_EQ(url->query, c.query);
        EXPECT_EQ(url->fragment, c.fragment);
        EXPECT_EQ(url->hasUserInfo, c.hasUserInfo);
    }
}

TEST(ParseUrl, RefusesWhatLibcurlCannotReadOrReadsLoosely) {
    struct Case {
        const char* name;
        std::string address;
        UrlSchemes schemes;
    };
    // A single space, tab, CR/LF, NUL or DEL anywhere refuses the whole address, as do one or
    // three slashes after the scheme; the NUL case uses an s literal so the std::string keeps the
    // bytes after the NUL, which a plain char literal would drop.
    const std::vector<Case> cases = {
        {"a port that is not a number", "http://secret.example:abc/", UrlSchemes::Fetchable},
        {"a port out of range", "http://secret.example:99999/", UrlSchemes::Fetchable},
        {"a bad IPv6 literal", "http://[zz]/secret", UrlSchemes::Fetchable},
        {"a backslash in the host", "http://secret\\example/", UrlSchemes::Fetchable},
        {"no host", "https://@/secret", UrlSchemes::Fetchable},
        {"a scheme libcurl does not fetch", "weixin://secret", UrlSchemes::Fetchable},
        {"no scheme", "secret.example/x", UrlSchemes::Any},
        {"a relative address", "/secret", UrlSchemes::Any},
        {"nothing", "", UrlSchemes::Any},
        {"one slash", "http:/secret.example/", UrlSchemes::Any},
        {"three slashes", "http:///secret.example/", UrlSchemes::Any},
        {"no slash", "http:secret.example", UrlSchemes::Any},
        {"a blank", "http://secret.example/a b", UrlSchemes::Any},
        {"a leading blank", " http://secret.example/", UrlSchemes::Any},
        {"a line break", "http://secret.example/\r\nX-Extra: 1", UrlSchemes::Any},
        {"a tab in the host", "http://secret\t.example/", UrlSchemes::Any},
        {"a NUL that would cut it short", "http://secret.example\0.evil/"s, UrlSchemes::Any},
        {"DEL", "http://secret.example/\x7f", UrlSchemes::Any},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(parseUrl(c.address, c.schemes, &error));
        EXPECT_FALSE(error.empty());
        // Each refused address contains "secret", so finding it in the error means the message
        // quoted the address.
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace kit
