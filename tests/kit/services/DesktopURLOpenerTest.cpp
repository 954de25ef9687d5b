#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/core/Log.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/dbus/Bus.h"
#include "kit/services/Application.h"
#include "kit/services/DesktopURLOpener.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/desktop/DesktopStandIns.h"

namespace {

namespace fs = std::filesystem;

constexpr double kBound = 10.0;
// An address in which many characters would mean something to a shell.
const std::string kStorePage = "https://apps.example.com/app/id1234?x=1&y=$(id);'\"`|<>\\";

class LinkOpening : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(privateBus.started()) << privateBus.error();
        appBus = kit::dbus::Bus::openAddress(privateBus.address());
        ASSERT_NE(appBus, nullptr);
        // A stand-in of xdg-open that writes down how many arguments it had and the first one.
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > \"" << opened.string()
                               << ".part\" && mv \"" << opened.string() << ".part\" \"" << opened.string()
                               << "\"\n";
        fs::permissions(program, fs::perms::owner_all);
        kit::Application::shared().reset();
    }
    void TearDown() override { kit::Application::shared().reset(); }

    std::shared_ptr<kit::DesktopURLOpener> opener(std::shared_ptr<kit::dbus::Bus> bus) {
        kit::DesktopURLOpener::Options options;
        options.fallbackProgram = program.string();
        return std::make_shared<kit::DesktopURLOpener>(std::move(bus), options);
    }

    // What the stand-in of xdg-open was given, once it has run.
    std::string waitForProgram() {
        if (!env.runUntil([&] { return fs::exists(opened); }, kBound)) return {};
        std::ostringstream text;
        text << std::ifstream(opened).rdbuf();
        return text.str();
    }

    kit::TaskEnvironment env;
    nbtest::PrivateBus privateBus;
    std::shared_ptr<kit::dbus::Bus> appBus;
    fs::path program = privateBus.folder() / "xdg-open";
    fs::path opened = privateBus.folder() / "opened";
};

TEST_F(LinkOpening, OnlyHttpsAddressesAreOpened) {
    nbtest::PortalStandIn portal(privateBus.address());
    ASSERT_TRUE(portal.ready());
    auto& application = kit::Application::shared();
    application.setURLOpener(opener(appBus));
    struct Case {
        std::string url;
        bool opened;
    };
    const std::vector<Case> cases = {
        {"http://apps.example.com/app/id1234", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"weixin://app", false},
        {"", false},
        {"https://", false},
        {"https:///etc/passwd", false},
        {"https://apps.example.com/a b", false},
        {"https://apps.example.com/\nSet-Cookie", false},
        {" https://apps.example.com/", false},
        {"HTTPS://Apps.Example.com/app/id1234", true},
        {kStorePage, true},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        kit::LogCapture log;
        EXPECT_EQ(application.openURL(c.url), c.opened);
        EXPECT_EQ(log.contains("not an https address"), !c.opened);
        if (c.opened) expected.push_back(c.url);
    }
    EXPECT_EQ(application.openedURLs(), expected);
    ASSERT_TRUE(env.runUntil([&] { return portal.requests().size() == expected.size(); }, kBound));
    EXPECT_EQ(portal.requests(), expected);
}

// The check behind every opening, on its own: an https address must name a host, be UTF-8 and
// hold nothing that is a control, a blank or an invisible formatting character anywhere, nor a
// backslash before its path, so that what is opened reads the same to a browser, to libcurl and
// to a person.
TEST(OpenableURL, OnlyAnHttpsAddressWithAHostAndNothingHiddenIsOpenable) {
    struct Case {
        std::string url;
        bool openable;
    };
    const std::vector<Case> cases = {
        // The addresses the app opens: the store page, the WeChat store page, the maker's pages.
        {"https://apps.example.com/app/id904411736", true},
        {"https://apps.example.com/wechat", true},
        {"https://www.example.com/nubrisa", true},
        {"https://itunes.apple.com/cn/app/id414478124?mt=8&ls=1", true},
        {"https://www.example.com:8443/help?lang=zh-CN#top", true},
        {"https://www.example.com/帮助?城市=上海", true},
        {"https://user@www.example.com/", true},
        {"https://[::1]:8443/x", true},
        {"https://www.example.com?q=1", true},
        // No host.
        {"https://:443/x", false},
        {"https://@/x", false},
        {"https://user@:8080", false},
        {"https://user:pw@/x", false},
        {"https://host@/", false},
        {"https://?q", false},
        {"https://#top", false},
        {"https:///www.example.com/", false},
        {"https:/www.example.com/", false},
        {"https:www.example.com", false},
        // Not an address at all.
        {"https://www.example.com:99999/", false},
        {"https://[zz]/", false},
        {"https://a b/", false},
        {"https://www.example.com/a\tb", false},
        {"https://www.example.com/a\x7f", false},
        // Not UTF-8.
        {"https://www.example.com/\xff", false},
        {"https://www.example.com/\xc3", false},
        {"https://www.example.com/\xc0\xaf", false},
        {"https://www.example.\xe4\xb8/", false},
        // Unicode controls, blanks and invisible formatting characters.
        {"https://www.example.com/\u0085x", false},
        {"https://www.example.com/\u009b" "31m", false},
        {"https://www\u00a0example.com/", false},
        {"https://www.example.com/a\u00a0b", false},
        {"https://www.example.com/a\u3000b", false},
        {"https://www.example.com/a\u2028b", false},
        {"https://www.example.com/\xe2\x80\xae" "gpj.exe", false},
        {"https://www.example.com/\xe2\x81\xa6" "x\xe2\x81\xa9", false},
        {"https://www.exa\u200bmple.com/", false},
        {"https://www.example.com/\ufeff", false},
        {"https://www.example.com/a\u00ad" "b", false},
        // Characters that show nothing at all: the Hangul fillers, the combining grapheme joiner,
        // variation selectors and tag characters.
        {"https://www.exa\u115fmple.com/", false},
        {"https://www.example.com/a\u1160", false},
        {"https://www.example.com/\u3164", false},
        {"https://www.example.com/\uffa0", false},
        {"https://www.exa\u034fmple.com/", false},
        {"https://www.example.com/a\u180b", false},
        {"https://www.example.com/a\u180c", false},
        {"https://www.example.com/a\u180d", false},
        {"https://www.example.com/a\u180f", false},
        {"https://www.example.com/a\ufe00", false},
        {"https://www.example.com/a\ufe0f", false},
        {"https://www.example.com/a\U000E0100", false},
        {"https://www.example.com/a\U000E01EF", false},
        {"https://www.example.com/a\U000E0000", false},
        {"https://www.example.com/a\U000E0041", false},
        {"https://www.example.com/a\U000E007F", false},
        // A backslash before the path: libcurl reads what comes before it as a user name and the
        // host after the "@", a browser reads it as the path's first slash and another host.
        {"https://:1\\@t", false},
        {"https://good.example\\@evil.example/", false},
        {"https://good.example\\x@evil.example/", false},
        // Past the path's start both read the same host.
        {"https://www.example.com/a\\b", true},
        {"https://www.example.com/?q=a\\@evil.example", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(kit::Application::isOpenableURL(c.url), c.openable);
    }
}

TEST_F(LinkOpening, WithoutAWorkingPortalTheLinkGoesToXdgOpenAsOneArgument) {
    enum class Portal { NoBus, Absent, Failing };
    for (Portal portalCase : {Portal::NoBus, Portal::Absent, Portal::Failing}) {
        SCOPED_TRACE(static_cast<int>(portalCase));
        fs::remove(opened);
        std::optional<nbtest::PortalStandIn> portal;
        if (portalCase == Portal::Failing) {
            portal.emplace(privateBus.address());
            ASSERT_TRUE(portal->ready());
            portal->failOpen(nbtest::kAccessDenied);
        }
        kit::LogCapture log;
        auto links = opener(portalCase == Portal::NoBus ? nullptr : appBus);
        links->open(kStorePage);
        EXPECT_EQ(waitForProgram(), "1\n" + kStorePage);
        if (portalCase != Portal::NoBus) {
            EXPECT_TRUE(log.contains("the desktop portal did not open the link"));
        }
        if (portal) {
            EXPECT_EQ(portal->requests(), std::vector<std::string>{kStorePage});
        }
    }
}

TEST_F(LinkOpening, AnOpenerThatCannotBeStartedIsLogged) {
    kit::DesktopURLOpener::Options options;
    options.fallbackProgram = (privateBus.folder() / "no-such-program").string();
    kit::DesktopURLOpener links(nullptr, options);
    kit::LogCapture log;
    links.open(kStorePage);
    ASSERT_TRUE(env.runUntil([&] { return log.contains("could not be started"); }, kBound));
}

}  // namespace
