/*
 * Runs the share service's state: start-up stores the key and each platform's credentials, and
 * showShareActionSheet opens a sheet over the connected platforms, plus a ShareSheetView when
 * there is a key window. selectPlatform or cancelSheet closes it through finish, which drops the
 * sheet and view and posts the completion to the run loop. Each post goes to the current backend
 * and is recorded in order. Opening a new sheet cancels the one still up, so a completion is heard
 * at most once.
 */
#include "kit/services/ShareService.h"

#include <algorithm>

#include "kit/core/Log.h"
#include "kit/core/RunLoop.h"
#include "kit/services/ShareSheetView.h"
#include "kit/ui/Window.h"

namespace kit {

std::string_view sharePlatformName(SharePlatform platform) {
    switch (platform) {
        case SharePlatform::SinaWeibo:
            return "新浪微博";
        case SharePlatform::TencentWeibo:
            return "腾讯微博";
        case SharePlatform::QZone:
            return "QQ空间";
        case SharePlatform::WechatSession:
            return "微信好友";
        case SharePlatform::WechatTimeline:
            return "微信朋友圈";
        case SharePlatform::Sms:
            return "短信";
    }
    // Reached only for a value outside the enumerators; it answers an empty name.
    return "";
}

namespace {

// True for WechatSession and WechatTimeline, which also chooses notInstalled's description.
bool needsWechat(SharePlatform platform) {
    return platform == SharePlatform::WechatSession || platform == SharePlatform::WechatTimeline;
}

// The URL scheme under which a platform's client hands results back to the app, from the
// platform's credentials; empty when the credentials do not give one.
std::string handBackScheme(SharePlatform platform, const Value& credentials) {
    // Reads one string field of the credentials; a missing key or a non-string value gives empty
    // text, and that makes the whole scheme empty.
    auto text = [&](const char* key) {
        const Value* value = lookup(credentials, key);
        return value && value->is_string() ? value->get<std::string>() : std::string();
    };
    std::string id;
    std::string prefix;
    switch (platform) {
        case SharePlatform::WechatSession:
        case SharePlatform::WechatTimeline:
            prefix = "";  // WeChat app ids carry their "wx" already.
            id = text("appId");
            break;
        case SharePlatform::QZone:
            prefix = "tencent";
            id = text("appId");
            break;
        case SharePlatform::SinaWeibo:
            prefix = "wb";
            id = text("appKey");
            break;
        case SharePlatform::TencentWeibo:
        case SharePlatform::Sms:
            break;
    }
    // For example SinaWeibo with appKey "123" gives "wb123", and QZone with appId "100" gives
    // "tencent100"; TencentWeibo and Sms always give empty.
    return id.empty() ? std::string() : prefix + id;
}

}  // namespace

ShareOutcome ShareOutcome::notInstalled(SharePlatform platform) {
    // Every platform other than WechatSession and WechatTimeline gets the QQ text.
    return failure(needsWechat(platform) ? "尚未安装微信" : "尚未安装QQ");
}

ShareOutcome InstalledClientsBackend::post(SharePlatform platform, const ShareContent&) {
    // The content is ignored; SinaWeibo, TencentWeibo and Sms always answer success.
    if (needsWechat(platform) && !wechatInstalled_) return ShareOutcome::notInstalled(platform);
    if (platform == SharePlatform::QZone && !qqInstalled_) {
        return ShareOutcome::notInstalled(platform);
    }
    return ShareOutcome::success();
}

ShareOutcome ScriptedShareBackend::post(SharePlatform platform, const ShareContent&) {
    // A per-platform answer wins over the default one.
    auto it = perPlatform_.find(platform);
    return it != perPlatform_.end() ? it->second : default_;
}

ShareService& ShareService::shared() {
    static ShareService service;
    return service;
}

ShareService::ShareService() : backend_(std::make_shared<InstalledClientsBackend>()) {}

ShareService::~ShareService() = default;

void ShareService::registerApp(std::string appKey) {
    appKey_ = std::move(appKey);
    // An empty key leaves the service unregistered; only the outcome is logged, never the key.
    registered_ = !appKey_.empty();
    kit::log(registered_ ? "Share service registered" : "Share service: no share key");
}

void ShareService::connectPlatform(SharePlatform platform, Value credentials) {
    // Keeps first-connect order without duplicates, while the credentials are overwritten on every
    // call.
    if (std::find(platforms_.begin(), platforms_.end(), platform) == platforms_.end()) {
        platforms_.push_back(platform);
    }
    credentials_[platform] = std::move(credentials);
}

bool ShareService::isConnected(SharePlatform platform) const {
    return credentials_.count(platform) != 0;
}

bool ShareService::handleOpenURL(std::string_view url) const {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view scheme = url.substr(0, colon);
    for (const auto& [platform, credentials] : credentials_) {
        const std::string expected = handBackScheme(platform, credentials);
        if (!expected.empty() && expected == scheme) return true;
    }
    return false;
}

void ShareService::showShareActionSheet(const std::vector<SharePlatform>& platforms,
                                        ShareContent content, ShareSheetOptions options,
                                        Completion completion) {
    // The earlier sheet's completion is posted with a cancelled outcome before the new sheet
    // replaces it.
    if (sheet_) cancelSheet();
    Sheet sheet{{}, std::move(content), options};
    for (SharePlatform platform : platforms) {
        // Unconnected platforms are dropped, while the given order and any repeats are kept; an
        // empty result still opens a sheet with no platform buttons.
        if (isConnected(platform)) sheet.platforms.push_back(platform);
    }
    sheet_ = std::move(sheet);
    completion_ = std::move(completion);
    // Without a key window the sheet exists only as state, driven by selectPlatform and
    // cancelSheet.
    if (auto window = Window::keyWindow()) {
        auto view = std::make_shared<ShareSheetView>(window->bounds(), sheet_->platforms);
        window->addSubview(view);
        sheetView_ = view;
    }
}

bool ShareService::selectPlatform(SharePlatform platform) {
    if (!sheet_) return false;
    const auto& offered = sheet_->platforms;
    if (std::find(offered.begin(), offered.end(), platform) == offered.end()) return false;
    ShareOutcome outcome = backend_->post(platform, sheet_->content);
    // The outcome is copied into the record before it is moved into finish.
    posts_.push_back({platform, sheet_->content, outcome});
    kit::logf("Share to %s: %s", std::string(sharePlatformName(platform)).c_str(),
              outcome.state == ShareState::Success ? "sent" : "not sent");
    finish(std::move(outcome));
    return true;
}

void ShareService::cancelSheet() {
    if (!sheet_) return;
    finish(ShareOutcome::cancelled());
}

void ShareService::removeSheetView() {
    auto view = sheetView_.lock();
    sheetView_.reset();
    if (!view) return;
    view->removeFromSuperview();
    // The sheet's own button may be the one being tapped: the view lives until that tap is over.
    if (RunLoop::implementation()) RunLoop::post([view] {});
}

void ShareService::finish(ShareOutcome outcome) {
    sheet_.reset();
    removeSheetView();
    // Moving the completion out and nulling the member means a later finish finds nothing to call;
    // the call itself runs later from the run loop with the outcome captured by value.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (!completion) return;
    RunLoop::post([completion = std::move(completion), outcome = std::move(outcome)] {
        completion(outcome);
    });
}

void ShareService::setBackend(std::shared_ptr<ShareBackend> backend) {
    // A null backend restores a fresh InstalledClientsBackend, with neither client app installed.
    backend_ = backend ? std::move(backend) : std::make_shared<InstalledClientsBackend>();
}

void ShareService::reset() {
    registered_ = false;
    appKey_.clear();
    platforms_.clear();
    credentials_.clear();
    // A sheet still up is dropped without calling its completion, unlike cancelSheet.
    sheet_.reset();
    removeSheetView();
    completion_ = nullptr;
    posts_.clear();
    backend_ = std::make_shared<InstalledClientsBackend>();
}

ScopedShareService::ScopedShareService() : backend_(std::make_shared<ScriptedShareBackend>()) {
    // The reset comes first, so the scripted backend starts on a service with no platforms, sheet
    // or posts; the destructor's reset puts the installed clients back.
    ShareService::shared().reset();
    ShareService::shared().setBackend(backend_);
}

ScopedShareService::~ScopedShareService() { ShareService::shared().reset(); }

}  // namespace kit
