// The share service: the sheet offers only connected platforms, a post is recorded with the
// backend's outcome and reported from the run loop, a cancelled or replaced sheet reports a
// cancellation, and hand-back URLs are recognised by the connected platforms' schemes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "kit/core/TaskEnvironment.h"
#include "kit/render/ViewRenderer.h"
#include "kit/services/ShareService.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

// ScopedShareService gives each test a fresh service and backend; service_ refers into scoped_, so
// it must be declared after it.
class ShareServiceTest : public testing::Test {
protected:
    // The content is compared with the recorded posts, so every call builds the same values.
    ShareContent content() const {
        ShareContent c;
        c.content = "text";
        c.title = "NuBrisa";
        c.url = "https://example.com";
        return c;
    }

    TaskEnvironment env_;
    ScopedShareService scoped_;
    ShareService& service_ = scoped_.service();
};

TEST_F(ShareServiceTest, SheetOffersConnectedPlatformsAndRecordsEachPost) {
    service_.connectPlatform(SharePlatform::SinaWeibo);
    service_.connectPlatform(SharePlatform::WechatSession);
    service_.connectPlatform(SharePlatform::SinaWeibo);  // again: same place
    EXPECT_EQ(service_.configuredPlatforms(),
              (std::vector<SharePlatform>{SharePlatform::SinaWeibo, SharePlatform::WechatSession}));

    std::vector<ShareOutcome> heard;
    auto listen = [&](const ShareOutcome& outcome) { heard.push_back(outcome); };
    // The sheet offers only the requested platforms that are also connected; Sms was never
    // connected here, so only one platform remains.
    service_.showShareActionSheet({SharePlatform::Sms, SharePlatform::WechatSession}, content(), {},
                                  listen);
    ASSERT_TRUE(service_.sheet());
    EXPECT_EQ(service_.sheet()->platforms,
              std::vector<SharePlatform>{SharePlatform::WechatSession});
    EXPECT_FALSE(service_.selectPlatform(SharePlatform::Sms)) << "not on the sheet";

    // Scripts the backend's answer for that one platform; the service reports a notInstalled
    // answer as a failure carrying a message.
    scoped_.backend().answer(SharePlatform::WechatSession,
                             ShareOutcome::notInstalled(SharePlatform::WechatSession));
    // Choosing a platform closes the sheet and records the post at once, but the outcome is queued
    // for the loop.
    EXPECT_TRUE(service_.selectPlatform(SharePlatform::WechatSession));
    EXPECT_FALSE(service_.sheet());
    EXPECT_TRUE(heard.empty()) << "told from the run loop";
    env_.runFor(0);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], ShareOutcome::failure("尚未安装微信"));
    ASSERT_EQ(service_.posts().size(), 1u);
    EXPECT_EQ(service_.posts()[0].platform, SharePlatform::WechatSession);
    EXPECT_EQ(service_.posts()[0].content, content());
    EXPECT_FALSE(service_.selectPlatform(SharePlatform::WechatSession)) << "no sheet any more";
}

TEST_F(ShareServiceTest, CancelledOrReplacedSheetReportsACancellationAndPostsNothing) {
    service_.connectPlatform(SharePlatform::Sms);
    std::vector<ShareState> heard;
    auto listen = [&](const ShareOutcome& outcome) { heard.push_back(outcome.state); };
    // Showing a second sheet replaces the first, and the first reports Cancelled; the cancelSheet
    // that follows cancels the second, which makes two Cancelled outcomes.
    service_.showShareActionSheet({SharePlatform::Sms}, content(), {}, listen);
    service_.showShareActionSheet({SharePlatform::Sms}, content(), {}, listen);
    service_.cancelSheet();
    service_.cancelSheet();  // no sheet: nothing
    env_.runFor(0);
    EXPECT_EQ(heard, (std::vector<ShareState>{ShareState::Cancelled, ShareState::Cancelled}));
    EXPECT_TRUE(service_.posts().empty());
}

TEST_F(ShareServiceTest, InstalledClientsAnswerNotInstalledForWechatAndQQ) {
    // Used directly, without the service or the loop, so each post answers at once.
    InstalledClientsBackend clients;
    struct Case {
        SharePlatform platform;
        ShareOutcome outcome;
    };
    const std::vector<Case> cases = {
        {SharePlatform::SinaWeibo, ShareOutcome::success()},
        {SharePlatform::Sms, ShareOutcome::success()},
        {SharePlatform::WechatSession, ShareOutcome::failure("尚未安装微信")},
        {SharePlatform::WechatTimeline, ShareOutcome::failure("尚未安装微信")},
        {SharePlatform::QZone, ShareOutcome::failure("尚未安装QQ")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clients.post(c.platform, content()), c.outcome) << sharePlatformName(c.platform);
    }
    // Once it is marked installed, the platforms that depend on it succeed.
    clients.setWechatInstalled(true);
    EXPECT_EQ(clients.post(SharePlatform::WechatTimeline, content()), ShareOutcome::success());
}

TEST_F(ShareServiceTest, HandBackURLsOfConnectedPlatformsAreHandled) {
    // The appId sets the URL scheme. As the cases show, one platform's scheme is the appId itself
    // and the other's is "tencent" followed by the appId. Sms gives no scheme.
    service_.connectPlatform(SharePlatform::WechatSession, Value{{"appId", "wx1234567890abcdef"}});
    service_.connectPlatform(SharePlatform::QZone, Value{{"appId", "1104567890"}});
    service_.connectPlatform(SharePlatform::Sms);
    struct Case {
        const char* url;
        bool handled;
    };
    // A scheme of a platform that is not connected, an unknown scheme, an empty scheme and a
    // string with no scheme are all left unhandled.
    for (const auto& c : std::vector<Case>{{"wx1234567890abcdef://platformId=wechat", true},
                                           {"tencent1104567890://qzapp/mqzone/0", true},
                                           {"wb1234567890://response", false},
                                           {"alipay://result", false},
                                           {"://x", false},
                                           {"no-scheme", false}}) {
        EXPECT_EQ(service_.handleOpenURL(c.url), c.handled) << c.url;
    }
}

// On a window the sheet is a view like any other: a person taps a platform's button or the
// cancel button, or taps beside the panel, and the sheet goes away with the outcome told.
TEST_F(ShareServiceTest, TheSheetShowsOnTheWindowAndItsButtonsChoose) {
    // Every platform is connected, so the sheet shows a button for each of them.
    for (SharePlatform platform :
         {SharePlatform::SinaWeibo, SharePlatform::TencentWeibo, SharePlatform::QZone,
          SharePlatform::WechatSession, SharePlatform::WechatTimeline, SharePlatform::Sms}) {
        service_.connectPlatform(platform);
    }
    auto window = std::make_shared<Window>();
    // The window must be key and visible for the sheet's view to be placed on it.
    window->makeKeyAndVisible();
    std::vector<ShareOutcome> heard;
    auto listen = [&](const ShareOutcome& outcome) { heard.push_back(outcome); };
    struct Case {
        const char* what;
        std::function<bool()> act;
        ShareState outcome;
    };
    const std::vector<Case> cases = {
        {"a platform's button",
         [&] { return Interaction::tap(Interaction::findButton(window, "短信")); },
         ShareState::Success},
        {"the cancel button",
         [&] { return Interaction::tap(Interaction::findButton(window, "取消")); },
         ShareState::Cancelled},
        {"beside the panel",
         [&] {
             // A point the panel does not cover; the tap must hit some view, and that ends the
             // sheet as cancelled.
             return Interaction::tapAt({160, 60}) != nullptr;
         },
         ShareState::Cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        heard.clear();
        // Running the loop lets the sheet's view be added to the window before its labels are
        // checked.
        service_.showShareActionSheet(service_.configuredPlatforms(), content(), {}, listen);
        env_.runFor(0);
        for (const char* name : {"分享到", "新浪微博", "腾讯微博", "QQ空间", "微信好友",
                                 "微信朋友圈", "短信", "取消"}) {
            EXPECT_TRUE(Interaction::findLabel(window, name)) << name;
        }
        if (c.outcome == ShareState::Success) {
            // Rendered at scale 2 into the test output folder, in the first case only, while the
            // sheet is still on screen.
            EXPECT_TRUE(ViewRenderer::writePNG(*window, 2, NB_TEST_OUTPUT_DIR "/share-sheet.png"));
        }
        EXPECT_TRUE(c.act());
        // Delivers the outcome and removes the sheet's view.
        env_.runFor(0);
        EXPECT_FALSE(service_.sheet());
        EXPECT_FALSE(Interaction::findLabel(window, "分享到")) << "the sheet's view is gone";
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].state, c.outcome);
    }
    // Only the platform button posts; the two cancellations post nothing.
    ASSERT_EQ(service_.posts().size(), 1u);
    EXPECT_EQ(service_.posts()[0].platform, SharePlatform::Sms);
}

}  // namespace
}  // namespace kit
