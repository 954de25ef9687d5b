#pragma once
// The social-share service as the phone's share client offers it: the app registers with its
// share key and connects the platforms it shares to (Sina Weibo, Tencent Weibo, QZone, WeChat
// friends and timeline, SMS) at start-up; a screen then shows the share sheet over some of
// those platforms with a content, the user picks a platform (or cancels), the post goes out and
// the screen's completion hears the outcome.
//
// Nothing leaves the machine: the sheet is a state that tests and the demo act on
// (selectPlatform, cancelSheet), shown on the key window, when there is one, as a ShareSheetView
// whose buttons do the same; every post made is recorded with its outcome. Who
// answers a post is the backend: by default the platform clients installed on the phone, where
// WeChat and QQ are not installed (a post to them fails with the client's "not installed"
// description, as the real service answers); tests install a ScriptedShareBackend.
//
// Keys and secrets given at registration are kept for the platforms and never logged or shown.
// The completion runs from the run loop, after the call that chose the outcome. Main thread only.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/Value.h"

namespace kit {

class View;

enum class SharePlatform { SinaWeibo, TencentWeibo, QZone, WechatSession, WechatTimeline, Sms };

// The platform's name as the sheet shows it.
std::string_view sharePlatformName(SharePlatform platform);

// What a post carries.
struct ShareContent {
    std::string content;
    std::string defaultContent;
    // The picture's file in the application package; none when it is missing.
    std::optional<std::filesystem::path> imagePath;
    std::string title;
    std::string url;
    std::string description;
    // 0: news (text, picture and link).
    int mediaType = 0;
    friend bool operator==(const ShareContent&, const ShareContent&) = default;
};

enum class ShareState { Success, Failure, Cancelled };

struct ShareOutcome {
    ShareState state = ShareState::Success;
    // The error's description for a failure; empty otherwise.
    std::string errorDescription;

    static ShareOutcome success() { return {}; }
    static ShareOutcome failure(std::string description) {
        return {ShareState::Failure, std::move(description)};
    }
    // The failure of a platform whose client app is missing: "尚未安装微信" for the two
    // WeChat platforms, "尚未安装QQ" for QZone.
    static ShareOutcome notInstalled(SharePlatform platform);
    static ShareOutcome cancelled() { return {ShareState::Cancelled, {}}; }
    friend bool operator==(const ShareOutcome&, const ShareOutcome&) = default;
};

// A post made from the sheet and how it ended.
struct SharePost {
    SharePlatform platform;
    ShareContent content;
    ShareOutcome outcome;
};

// Answers posts.
class ShareBackend {
public:
    virtual ~ShareBackend() = default;
    virtual ShareOutcome post(SharePlatform platform, const ShareContent& content) = 0;
};

// The phone's own clients: a platform answers success unless it needs a client app that is not
// installed (WeChat for its two platforms, QQ for QZone), none of which is installed at first.
class InstalledClientsBackend : public ShareBackend {
public:
    ShareOutcome post(SharePlatform platform, const ShareContent& content) override;
    void setWechatInstalled(bool installed) { wechatInstalled_ = installed; }
    void setQQInstalled(bool installed) { qqInstalled_ = installed; }

private:
    bool wechatInstalled_ = false;
    bool qqInstalled_ = false;
};

// For tests: answers every post with the outcome it is given (success until told otherwise),
// optionally per platform.
class ScriptedShareBackend : public ShareBackend {
public:
    ShareOutcome post(SharePlatform platform, const ShareContent& content) override;
    void answer(ShareOutcome outcome) { default_ = std::move(outcome); }
    void answer(SharePlatform platform, ShareOutcome outcome) {
        perPlatform_[platform] = std::move(outcome);
    }

private:
    ShareOutcome default_;
    std::map<SharePlatform, ShareOutcome> perPlatform_;
};

struct ShareSheetOptions {
    // Tips in the status bar while a post is under way.
    bool statusBarTips = true;
};

class ShareService {
public:
    using Completion = std::function<void(const ShareOutcome& outcome)>;

    // The process's share service.
    static ShareService& shared();

    ShareService();
    ~ShareService();
    ShareService(const ShareService&) = delete;
    ShareService& operator=(const ShareService&) = delete;

    // Start-up: the app's share key, then each platform with its credentials (keys, secrets,
    // redirect address; kept, never logged). Connecting a platform again replaces it.
    void registerApp(std::string appKey);
    bool isRegistered() const { return registered_; }
    void connectPlatform(SharePlatform platform, Value credentials = Value::object());
    // The platforms connected, in the order they were first connected.
    const std::vector<SharePlatform>& configuredPlatforms() const { return platforms_; }
    bool isConnected(SharePlatform platform) const;

    // A URL handed back to the app by a platform's client: answers whether it was one of the
    // connected platforms' (its scheme is one the service registered). Nothing else is done.
    bool handleOpenURL(std::string_view url) const;

    // Shows the sheet over `platforms` (those not connected are left out), on the key window
    // when there is one (ShareSheetView). A sheet still up is cancelled first. The completion hears
    // the outcome of the post or the cancellation.
    void showShareActionSheet(const std::vector<SharePlatform>& platforms, ShareContent content,
                              ShareSheetOptions options, Completion completion);

    // The sheet on screen: its platforms, content and options; none when no sheet is up.
    struct Sheet {
        std::vector<SharePlatform> platforms;
        ShareContent content;
        ShareSheetOptions options;
    };
    const std::optional<Sheet>& sheet() const { return sheet_; }

    // The user's choice on the sheet. A platform that is not on the sheet (or no sheet) does
    // nothing and answers false.
    bool selectPlatform(SharePlatform platform);
    void cancelSheet();

    // Every post made so far, oldest first.
    const std::vector<SharePost>& posts() const { return posts_; }

    // Who answers posts; the installed clients unless replaced. Setting none restores them.
    void setBackend(std::shared_ptr<ShareBackend> backend);
    ShareBackend& backend() { return *backend_; }

    // For tests: unregistered, no platform, no sheet, no post, the installed clients.
    void reset();

private:
    void finish(ShareOutcome outcome);
    void removeSheetView();

    bool registered_ = false;
    std::string appKey_;
    std::vector<SharePlatform> platforms_;
    std::map<SharePlatform, Value> credentials_;
    std::optional<Sheet> sheet_;
    // The sheet's view on the window, while it is up.
    std::weak_ptr<View> sheetView_;
    Completion completion_;
    std::vector<SharePost> posts_;
    std::shared_ptr<ShareBackend> backend_;
};

// For tests: installs a scripted backend on the shared service for the life of the object,
// starting from a reset service; resets the service again when it goes.
class ScopedShareService {
public:
    ScopedShareService();
    ~ScopedShareService();
    ScopedShareService(const ScopedShareService&) = delete;
    ScopedShareService& operator=(const ScopedShareService&) = delete;

    ScriptedShareBackend& backend() { return *backend_; }
    ShareService& service() { return ShareService::shared(); }

private:
    std::shared_ptr<ScriptedShareBackend> backend_;
};

}  // namespace kit
