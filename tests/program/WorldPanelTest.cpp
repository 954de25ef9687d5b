// The embedded world and the window's panel of it: each row flips its switch and says so, and
// the world's other ends feel it (the purifiers leave the radio's range, the radio powers off,
// the server answers every request with an error, the provider cancels the next payment).
#include <gtest/gtest.h>

#include <regex>

#include "account/settings/Verlo.h"
#include "app/AppSettings.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/net/HttpClient.h"
#include "kit/render/ViewRenderer.h"
#include "kit/store/Settings.h"
#include "kit/ui/Button.h"
#include "kit/ui/Interaction.h"
#include "program/WorldPanel.h"
#include "sim/world/World.h"

namespace {

long statusOf(sim::World& world, const std::string& path) {
    kit::HttpRequest request;
    request.method = kit::HttpRequest::Method::Post;
    request.url = world.server().baseURL() + path;
    request.timeoutSeconds = 10;
    auto result = kit::HttpClient::perform(request);
    return result.response ? result.response->statusCode
                           : (result.error ? result.error->code : -1);
}

TEST(WorldPanel, EachRowFlipsItsSwitchAndTheWorldFeelsIt) {
    kit::TaskEnvironment env;
    std::string error;
    auto world = sim::World::start({}, &error);
    ASSERT_TRUE(world) << error;
    ASSERT_EQ(world->purifiers().size(), 2u);
    EXPECT_EQ(world->purifier("NuBrisa-B2"), world->purifiers()[1]);
    // The app's settings name the server and pay as the merchant the provider knows.
    const kit::Value settings = world->settings();
    EXPECT_EQ(settings["serverBaseURL"], world->server().baseURL());
    for (const char* key : {"payPartner", "paySeller", "paySigningKey", "payVerificationKey",
                            "paySourcePrefix", "payCallbackHost"}) {
        EXPECT_FALSE(settings[key].get<std::string>().empty()) << key;
    }
    EXPECT_NE(settings["paySigningKey"], settings["payVerificationKey"]);

    auto panel = makeWorldPanel(*world);
    auto buttons = kit::Interaction::findViews<kit::Button>(panel);
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0]->currentTitle(), "Purifiers: in range");
    EXPECT_EQ(buttons[1]->currentTitle(), "Bluetooth: on");
    EXPECT_EQ(buttons[2]->currentTitle(), "Server: working");
    EXPECT_EQ(buttons[3]->currentTitle(), "Next payment: completes");
    EXPECT_EQ(statusOf(*world, "/nubrisa/cardAction/listCardType"), 200);

    for (auto& button : buttons) ASSERT_TRUE(kit::Interaction::tap(button));
    env.runFor(0.1);
    EXPECT_EQ(buttons[0]->currentTitle(), "Purifiers: out of range");
    EXPECT_EQ(buttons[1]->currentTitle(), "Bluetooth: off");
    EXPECT_EQ(buttons[2]->currentTitle(), "Server: failing (HTTP 500)");
    EXPECT_EQ(buttons[3]->currentTitle(), "Next payment: cancelled");
    EXPECT_TRUE(world->isNextPaymentCancelled());
    for (const auto& purifier : world->purifiers()) EXPECT_FALSE(purifier->isInRange());
    EXPECT_EQ(world->radio().state(), kit::ble::ManagerState::PoweredOff);
    EXPECT_EQ(statusOf(*world, "/nubrisa/cardAction/listCardType"), 500);
    EXPECT_EQ(statusOf(*world, "/nubrisa/userAction/login"), 500);
    EXPECT_TRUE(kit::ViewRenderer::writePNG(*panel, 2, NB_TEST_OUTPUT_DIR "/world-panel.png"));

    // And back.
    for (auto& button : buttons) ASSERT_TRUE(kit::Interaction::tap(button));
    env.runFor(0.1);
    EXPECT_TRUE(world->arePurifiersInRange());
    EXPECT_TRUE(world->isBluetoothOn());
    EXPECT_FALSE(world->isServerFailing());
    EXPECT_FALSE(world->isNextPaymentCancelled());
    EXPECT_EQ(statusOf(*world, "/nubrisa/cardAction/listCardType"), 200);
}

// What the window's share button and the settings' version row need: a share key, and a store
// lookup the world's server answers for the app's store identifier.
TEST(World, GivesTheAppAShareKeyAndAStoreLookupItAnswers) {
    kit::TaskEnvironment env;
    std::string error;
    auto world = sim::World::start({}, &error);
    ASSERT_TRUE(world) << error;
    const kit::Value settings = world->settings();
    const std::string shareKey = kit::describeKey(settings, appsettings::kShareAppKey);
    EXPECT_TRUE(std::regex_match(shareKey, std::regex("[0-9a-f]{12}"))) << shareKey;

    kit::ScopedSettings scoped(settings);
    const std::string url = Verlo::lookupURL();
    ASSERT_EQ(
        url, "http://127.0.0.1:" + std::to_string(world->server().port()) + "/lookup?id=904411736");
    kit::HttpRequest request;
    request.method = kit::HttpRequest::Method::Get;
    request.url = url;
    request.timeoutSeconds = 10;
    auto result = kit::HttpClient::perform(request);
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->statusCode, 200);
    const kit::Value reply = kit::Value::parse(result.response->body, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << result.response->body;
    EXPECT_EQ(reply["results"][0]["version"], "1.1.0");
    EXPECT_GT(Verlo::compareVersions("1.1.0", Verlo::installedVersion()), 0);
}

}  // namespace
