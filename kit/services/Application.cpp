#include "kit/services/Application.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "kit/core/Log.h"
#include "kit/core/Utf8.h"
#include "kit/net/Url.h"
#include "kit/services/LocalNotificationCenter.h"

namespace kit {

namespace {

// Controls (C0, DEL, C1), blanks of every kind and the characters that change how text reads
// without showing (bidirectional marks and overrides, zero-width characters, the soft hyphen,
// the byte-order mark and the other format characters), and every other character a renderer
// draws as nothing at all: the default-ignorable code points (the Hangul fillers, the combining
// grapheme joiner, variation selectors, tag characters and the unassigned ones kept for more).
bool isHiddenCharacter(char32_t c) {
    if (c <= 0x20 || (c >= 0x7F && c <= 0xA0)) return true;
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kHidden[] = {
        {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},
        {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
        {0x115F, 0x1160},   {0x1680, 0x1680},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
        {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x206F},   {0x3000, 0x3000},
        {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},
        {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
        {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    for (const Range& range : kHidden) {
        if (c >= range.first && c <= range.last) return true;
    }
    return false;
}

// Whether well-formed UTF-8 `text` holds no hidden character.
bool isVisibleText(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto [code, length] = codePointAt(text, at);
        if (isHiddenCharacter(code)) return false;
        at += length;
    }
    return true;
}

}  // namespace

Application& Application::shared() {
    static Application application;
    return application;
}

void Application::setNetworkActivityIndicatorVisible(bool visible) {
    std::lock_guard lock(mutex_);
    networkActivityIndicatorVisible_ = visible;
}

bool Application::isNetworkActivityIndicatorVisible() const {
    std::lock_guard lock(mutex_);
    return networkActivityIndicatorVisible_;
}

bool Application::isOpenableURL(const std::string& url) {
    // Checked before it is parsed: the parser takes bytes that are not UTF-8 and characters that
    // a person cannot see, which the portal refuses and a browser may read its own way.
    if (!isValidUtf8(url) || !isVisibleText(url)) return false;
    // Any scheme keeps the parse the same whether or not this libcurl was built to fetch https
    // itself; the scheme is checked here.
    const std::optional<Url> parsed = parseUrl(url, UrlSchemes::Any);
    if (!parsed || parsed->scheme != "https" || parsed->host.empty()) return false;
    // A backslash before the path is read two ways: libcurl takes "https://a\@b/" as a user name
    // "a\" at the host b, a browser as the host a and the path "/@b/".
    const std::string_view afterScheme = std::string_view(url).substr(url.find("://") + 3);
    return afterScheme.substr(0, afterScheme.find_first_of("/?#")).find('\\') == std::string_view::npos;
}

bool Application::openURL(const std::string& url) {
    if (!isOpenableURL(url)) {
        kit::log("Application: a link that is not an https address was not opened");
        return false;
    }
    std::shared_ptr<URLOpener> opener;
    {
        std::lock_guard lock(mutex_);
        openedURLs_.push_back(url);
        opener = urlOpener_;
    }
    if (opener) opener->open(url);
    return true;
}

void Application::setURLOpener(std::shared_ptr<URLOpener> opener) {
    std::lock_guard lock(mutex_);
    urlOpener_ = std::move(opener);
}

std::vector<std::string> Application::openedURLs() const {
    std::lock_guard lock(mutex_);
    return openedURLs_;
}

ApplicationState Application::applicationState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void Application::setApplicationState(ApplicationState state) {
    std::lock_guard lock(mutex_);
    state_ = state;
}

int Application::applicationIconBadgeNumber() const {
    std::lock_guard lock(mutex_);
    return badge_;
}

void Application::setApplicationIconBadgeNumber(int number) {
    std::lock_guard lock(mutex_);
    badge_ = number;
}

std::shared_ptr<ApplicationDelegate> Application::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

bool Application::launch(std::shared_ptr<ApplicationDelegate> delegate, const Value& launchOptions) {
    {
        std::lock_guard lock(mutex_);
        delegate_ = delegate;
        state_ = ApplicationState::Inactive;
    }
    bool answer = delegate ? delegate->application_didFinishLaunchingWithOptions(launchOptions) : false;
    setApplicationState(ApplicationState::Active);
    if (delegate) delegate->applicationDidBecomeActive();
    return answer;
}

void Application::setStateAndNotify(ApplicationState state) {
    auto delegate = this->delegate();
    ApplicationState from = applicationState();
    if (from == state) return;
    if (from == ApplicationState::Active) {
        setApplicationState(ApplicationState::Inactive);
        if (delegate) delegate->applicationWillResignActive();
        from = ApplicationState::Inactive;
    }
    if (from == ApplicationState::Background) {
        if (delegate) delegate->applicationWillEnterForeground();
        setApplicationState(ApplicationState::Inactive);
        from = ApplicationState::Inactive;
    }
    if (state == ApplicationState::Background) {
        setApplicationState(ApplicationState::Background);
        if (delegate) delegate->applicationDidEnterBackground();
    } else if (state == ApplicationState::Active) {
        setApplicationState(ApplicationState::Active);
        if (delegate) delegate->applicationDidBecomeActive();
    }
}

void Application::receiveLocalNotification(const LocalNotification& notification) {
    if (auto delegate = this->delegate()) delegate->application_didReceiveLocalNotification(notification);
}

bool Application::receiveURL(const std::string& url, const std::string& source,
                             const Value& annotation) {
    auto delegate = this->delegate();
    if (!delegate) return false;
    if (source.empty()) return delegate->application_handleOpenURL(url);
    return delegate->application_openURL_sourceApplication_annotation(url, source, annotation);
}

void Application::terminate() {
    if (auto delegate = this->delegate()) delegate->applicationWillTerminate();
}

void Application::reset() {
    std::lock_guard lock(mutex_);
    networkActivityIndicatorVisible_ = false;
    openedURLs_.clear();
    urlOpener_.reset();
    state_ = ApplicationState::Active;
    badge_ = 0;
    delegate_.reset();
}

}  // namespace kit
