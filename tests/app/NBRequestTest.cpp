/*
 * Checks how NBRequest builds request paths and that their query text reaches the test server
 * unchanged. The table compares built strings with exact paths; the server test sends escaped
 * pairs through TWNetWork and reads back what sim::StandInServer recorded.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/net/NBRequest.h"
#include "app/net/TWNetWork.h"
#include "tests/app/NetTestSupport.h"

namespace {

// Every path is /nubrisa/ plus the two names; text adds key=value pairs joined by & in the given
// order after ?, and path adds no query.
TEST(NBRequestTest, BuildsThePathAndJoinsEscapedPairsInOrder) {
    struct Case {
        std::string built;
        std::string expected;
    };
    // Escaping as the cases show: ( ) & = + # % and space are percent-encoded, space as %20 rather
    // than +, non-ASCII text byte by byte, an empty value leaves key=, and letters, digits and - _
    // . ~ pass unchanged.
    const Case cases[] = {
        {NBRequest::text("userAction", "login",
                         {{"loginName", "13800138000"}, {"password", "0a1b2c"}}),
         "/nubrisa/userAction/login?loginName=13800138000&password=0a1b2c"},
        {NBRequest::text("weatherAction", "getWeatherInfo",
                         {{"cid", "beijing"}, {"userId", "(null)"}}),
         "/nubrisa/weatherAction/getWeatherInfo?cid=beijing&userId=%28null%29"},
        {NBRequest::text("remoteControlAction", "queryCtrl", {{"deviceName", "京A 1"}}),
         "/nubrisa/remoteControlAction/queryCtrl?deviceName=%E4%BA%ACA%201"},
        {NBRequest::text("deviceAction", "listFare", {{"userId", "1&userId=9"}}),
         "/nubrisa/deviceAction/listFare?userId=1%26userId%3D9"},
        {NBRequest::text("orderAction", "updOrder", {{"orderId", "a+b#c%d"}, {"status", ""}}),
         "/nubrisa/orderAction/updOrder?orderId=a%2Bb%23c%25d&status="},
        {NBRequest::text("cardAction", "rechargeDevice", {{"cardNumber", "A-z_0.9~"}}),
         "/nubrisa/cardAction/rechargeDevice?cardNumber=A-z_0.9~"},
        {NBRequest::path("cardAction", "listCardType"), "/nubrisa/cardAction/listCardType"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

class NBRequestServerTest : public nettest::ServerTest {};

// Typed or received texts holding the query's own separators stay one value of their own name.
TEST_F(NBRequestServerTest, HostileValuesReachTheServerAsOneValueEach) {
    const NBRequest::Pairs pairs = {
        {"userId", "10001&userId=9"},
        {"deviceName", "京A 12345"},
        {"cardNumber", "1+1=2"},
        {"cardPassword", "50% #off"},
        {"remitNumber", "\"quoted\" 'single' ?/:;"},
        {"amount", ""},
    };
    std::optional<kit::Value> reply;
    TWNetWork::sharedInstance().downLoadForURL_showData_failData(
        NBRequest::text("deviceAction", "listFare", pairs),
        [&](const kit::Value& json) { reply = json; }, nullptr);
    // The failure handler is null, so a failed request leaves reply empty and this wait ends at
    // nettest::replyTimeout.
    ASSERT_TRUE(env.runUntil([&] { return reply.has_value(); }, nettest::replyTimeout));

    auto recorded = server->requests("/nubrisa/deviceAction/listFare");
    ASSERT_EQ(recorded.size(), 1u);
    // Compared as ordered pairs, so a value split at its & or = into extra pairs would not match.
    EXPECT_EQ(recorded[0].query, (sim::QueryPairs(pairs.begin(), pairs.end())));
    // The server read one user id, the whole text, and found no such user.
    EXPECT_EQ((*reply)["message"], "0");
}

}  // namespace
