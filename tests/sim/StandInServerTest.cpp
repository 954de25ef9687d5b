/*
 * Runs StandInServer, which answers the app's server API on a loopback port, and checks it over
 * HTTP. A JSON fixture seeds its users, vehicles, orders, cards and weather, and a clock callback
 * supplies the time stamped into replies. Most tests use StandInServerTest, which loads the demo
 * fixture, starts the server on a free port and POSTs bodiless requests through an httplib client.
 * Those tests then judge each step by the reply's message code and by the server's state()
 * snapshot. Other tests cover the request log, injected faults, raw sockets, a manual-clock task
 * loop, bad fixtures, 64-bit limits and the standalone program.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <mutex>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/TaskEnvironment.h"
#include "kit/net/HttpClient.h"
#include "sim/server/StandInServer.h"

namespace sim {
namespace {

using kit::Value;

// 2016-03-01 00:30:00 UTC: every reply of these tests is stamped with this time.
constexpr std::int64_t fixedNow = 1456792200000;
// Integer division by hourMillis and multiplying back drops the 30 minutes past the hour, so
// 1456792200000 becomes 1456790400000, the hour the weather and particle replies are stamped with.
constexpr std::int64_t hourMillis = 3600000;
// Logins and password changes send this 32-digit lowercase hex digest, never the password itself.
const std::string demoDigest = "6e5e58f45bda5be953e63b78503d02f3";  // MD5 of "demo1234".

// Each test gets its own server and client, so state changed by one test, such as orders paid or
// codes used, never reaches another.
class StandInServerTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fixture that fails to load ends SetUp here, before start() would dereference it.
        auto fixture = StandInServer::loadFixture(StandInServer::demoFixturePath(), &error);
        ASSERT_TRUE(fixture) << error;
        start(*fixture);
    }

    // Starts a stand-in seeded from `fixture`, on the test's clock.
    void start(const Value& fixture) {
        // The server reads the time through this callback, so a test moves the clock by storing
        // into now. The value is atomic because the test can change it while requests are being
        // handled.
        server = std::make_unique<StandInServer>(fixture, [this] { return now.load(); });
        std::string error;
        // Port 0 lets the server take any free port, which port() then reports.
        ASSERT_TRUE(server->start(0, &error)) << error;
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        client->set_read_timeout(std::chrono::seconds(10));
        // URL encoding is off so that targets go out exactly as written. Their queries are already
        // percent-encoded, and encoding them again would double the percent signs of names such as
        // %E4%BA%AC.
        client->set_url_encode(false);
    }

    // POSTs `target` (path and query) with no body, as the app does, and decodes the reply.
    Value call(const std::string& target) {
        // An empty body and an empty content type match the app's requests, which carry every
        // parameter in the query.
        auto result = client->Post(target.c_str(), "", "");
        EXPECT_TRUE(result) << target;
        if (!result) return Value();
        EXPECT_EQ(result->status, 200) << target;
        // Parsing without exceptions turns a non-JSON body into a discarded value, so the caller's
        // is_object() check fails instead of the test aborting.
        return Value::parse(result->body, nullptr, false);
    }

    // Looks the vehicle up in a fresh state() snapshot on every call, so it sees every change made
    // by earlier requests. An unknown name gives an empty Value.
    Value vehicle(const std::string& deviceName) const {
        const Value state = server->state();
        for (const auto& entry : state["vehicles"]) {
            if (entry["deviceName"] == deviceName) return entry;
        }
        return Value();
    }

    // Does the same lookup over the orders, by orderId.
    Value order(const std::string& orderId) const {
        const Value state = server->state();
        for (const auto& entry : state["orders"]) {
            if (entry["orderId"] == orderId) return entry;
        }
        return Value();
    }

    // Starts at fixedNow. Tests that move it set it back before they need the original time again.
    std::atomic<std::int64_t> now{fixedNow};
    std::unique_ptr<StandInServer> server;
    std::unique_ptr<httplib::Client> client;
};

// Every request of the app's server API, with its demo fixture, answers the fields its screen
// reads.
TEST_F(StandInServerTest, EveryPathAnswersTheFieldsItsScreenReads) {
    struct Case {
        std::string target;
        std::string message;
        std::vector<std::string> keys;
    };
    const std::string user = "userId=10001";
    const std::vector<Case> cases = {
        {"/nubrisa/userAction/login?loginName=13800138000&password=" + demoDigest, "1", {"user"}},
        {"/nubrisa/userAction/"
         "addOrUpdUserBinding?userId=10001&openId=cid-1&bindingType=4&osType=ios",
         "1",
         {}},
        {"/nubrisa/userAction/findPasswordVerificationCode?loginName=13800138000",
         "1",
         {"beginTime", "user"}},
        {"/nubrisa/userAction/updateUserPassword?password=" + demoDigest +
             "&beginTime=" + std::to_string(fixedNow) + "&userId=10001&verificationCode=123456",
         "1",
         {}},
        {"/nubrisa/userAction/changeUserPassword?userId=10001&initPwd=" + demoDigest +
             "&newPwd=" + demoDigest,
         "1",
         {}},
        {"/nubrisa/messageAction/listMessage?" + user, "1", {"list"}},
        {"/nubrisa/deviceAction/listFare?" + user, "1", {"list"}},
        {"/nubrisa/deviceAction/useOneTime?rechargeId=5001", "1", {"deviceRecharge"}},
        {"/nubrisa/remoteControlAction/queryCtrl?deviceName=%E4%BA%ACA12345", "1", {"controlFlag"}},
        {"/nubrisa/orderAction/listOrder?" + user, "1", {"list"}},
        {"/nubrisa/orderAction/updOrder?orderId=2016022800001&status=4", "1", {}},
        {"/nubrisa/orderAction/"
         "addOrder?deviceName=%E4%BA%ACB67890&cardType=9&amount=300&status=0&chargeType=3&"
         "phoneNumber=13800138000&userId=10001",
         "1",
         {"order"}},
        {"/nubrisa/cardAction/"
         "onelineRechargeDevice?cardType=7&deviceId=1001&deviceName=%E4%BA%ACA12345&"
         "paidAmount=150.00&chargeType=3&orderId=2016022900001&userId=10001",
         "1",
         {"paidTime"}},
        {"/nubrisa/cardAction/"
         "rechargeDevice?cardNumber=8800000001&cardPassword=123456&deviceName=%E4%BA%ACB67890",
         "1",
         {}},
        {"/nubrisa/cardAction/listCardType", "1", {"list"}},
        {"/nubrisa/remitAction/"
         "addRemit?orderId=2016030100001&loginName=13800138000&userId=10001&createTime=1&"
         "remitType=6&remitNumber=A1&deviceId=1002&deviceName=%E4%BA%ACB67890&cardType=9&amount="
         "300&status=0&auditTime=1",
         "1",
         {}},
        {"/nubrisa/weatherAction/getWeatherInfo?cid=39.90%3A116.41&" + user,
         "1",
         {"nubrisaCityName", "nubrisaUSEmbassyAQI", "nubrisaUSEmbassyAQIPublishTime", "nubrisaAQI",
          "nubrisaQuality", "nubrisaLastUpdate", "nubrisaPM10", "nubrisaPM25", "nubrisaNO2",
          "nubrisaSO2", "nubrisaO3", "nubrisaCO", "nubrisaTemperature", "nubrisaWeatherText",
          "nubrisaWindScale", "nubrisaHumidity", "nubrisaParticlePm03", "nubrisaParticlePm25"}},
        {"/nubrisa/weatherAction/getWeatherInfo?cid=beijing&" + user,
         "1",
         {"nubrisaCityName", "nubrisaAQI"}},
        {"/nubrisa/laserParticleCounterAction/listLaserParticleCounter?cid=beijing&" + user,
         "1",
         {"list"}},
    };
    // The password reset needs the code issued by the request before it, and the times card is
    // used before a payment replaces it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        Value reply = call(c.target);
        // A reply that is not a JSON object ends the test here, because the field checks below
        // would have nothing to read.
        ASSERT_TRUE(reply.is_object());
        EXPECT_EQ(reply["message"], c.message) << reply.dump();
        // Every reply except the weather ones must carry tips; weather replies are checked field
        // by field instead.
        EXPECT_TRUE(reply.contains("tips") || c.target.find("getWeatherInfo") != std::string::npos);
        for (const auto& key : c.keys) EXPECT_TRUE(reply.contains(key)) << key;
    }

    // The lookup path is fetched with GET, unlike the API paths, and answers a results list whose
    // first entry carries the version.
    auto lookup = client->Get("/lookup?id=904411736");
    ASSERT_TRUE(lookup);
    Value store = Value::parse(lookup->body);
    EXPECT_EQ(store["results"][0]["version"], "1.1.0");
}

TEST_F(StandInServerTest, ListsCarryTheDemoUsersData) {
    Value user =
        call("/nubrisa/userAction/login?loginName=13800138000&password=" + demoDigest)["user"];
    EXPECT_EQ(user["userId"], 10001);
    // creatTime and nickName are spelled as the reply spells them. Every user field is a string
    // except userId, which is compared as a number.
    for (const char* key : {"loginName", "nickName", "creatTime", "lastChangePwdTime",
                            "lastLoginTime", "realName", "signature", "photoIconUrl", "birthday",
                            "sex", "phoneNumber", "carType", "country", "city", "district"}) {
        EXPECT_TRUE(user[key].is_string()) << key;
    }
    // The stored password digest must never be sent back with the user.
    EXPECT_FALSE(user.contains("password"));

    Value vehicles = call("/nubrisa/deviceAction/listFare?userId=10001")["list"];
    // The demo user owns two vehicles, listed in this order: one on a times card (1) and one on a
    // year card (9).
    ASSERT_EQ(vehicles.size(), 2u);
    EXPECT_EQ(vehicles[0]["cardType"], "1");
    EXPECT_EQ(vehicles[1]["cardType"], "9");
    for (const auto& record : vehicles) {
        // Each vehicle record has exactly 16 fields, all strings, so a field that is added or
        // turned into a number fails the check.
        EXPECT_EQ(record.size(), 16u) << record.dump();
        for (const auto& [key, value] : record.items()) EXPECT_TRUE(value.is_string()) << key;
    }

    std::vector<std::string> codes;
    const Value cardTypes = call("/nubrisa/cardAction/listCardType")["list"];
    for (const auto& entry : cardTypes) {
        codes.push_back(entry["cardType"]);
        EXPECT_TRUE(entry.contains("cardName") && entry.contains("amount") &&
                    entry.contains("cardTitle"));
    }
    // The card types come back in code order, 1, 3, 5, 7, 9, which are the same codes the
    // package's cardtype.plist must name.
    EXPECT_EQ(codes, (std::vector<std::string>{"1", "3", "5", "7", "9"}));

    std::vector<std::string> statuses;
    const Value orders = call("/nubrisa/orderAction/listOrder?userId=10001")["list"];
    for (const auto& entry : orders) {
        statuses.push_back(entry["status"]);
        for (const char* key :
             {"orderId", "createTime", "deviceName", "amount", "cardType", "chargeType"}) {
            EXPECT_TRUE(entry.contains(key)) << key;
        }
    }
    // Statuses come in list order and cover paid (1), under review (3), cancelled (4) and unpaid
    // (0) orders. The later tests rely on the unpaid ones.
    EXPECT_EQ(statuses, (std::vector<std::string>{"1", "3", "4", "0", "0"}));

    std::vector<std::string> types;
    const Value messages = call("/nubrisa/messageAction/listMessage?userId=10001")["list"];
    for (const auto& message : messages) {
        types.push_back(message["msgType"]);
        // msgCreateTime is a number, unlike the string fields of the other lists.
        EXPECT_TRUE(message["msgCreateTime"].is_number());
    }
    EXPECT_EQ(types, (std::vector<std::string>{"2", "4", "2"}));
}

TEST_F(StandInServerTest, ParticleHistoryIsStampedHourByHourBackFromNow) {
    // A userId of (null) is not a user, yet the particle history is still answered.
    Value list = call(
        "/nubrisa/laserParticleCounterAction/"
        "listLaserParticleCounter?cid=39.90%3A116.41&userId=(null)")["list"];
    ASSERT_EQ(list.size(), 24u);
    // Rounding down to the hour gives 1456790400000. Entry i is stamped 23 - i hours before that,
    // so the first entry is 23 hours back and the last is the current hour itself.
    const std::int64_t currentHour = fixedNow / hourMillis * hourMillis;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::int64_t expected = currentHour - static_cast<std::int64_t>(23 - i) * hourMillis;
        EXPECT_EQ(list[i]["createTime"].get<std::int64_t>(), expected);
        // The publication time is the same moment in seconds, so 1456790400000 ms appears as
        // 1456790400 in the last entry.
        EXPECT_EQ(list[i]["aqiEpaPublicTime"].get<std::int64_t>(), expected / 1000);
        for (const char* key : {"aqiEpa", "aqiUse", "pm03out", "pm05out", "pm10out", "pm25out"}) {
            EXPECT_TRUE(list[i].contains(key)) << key;
        }
    }
}

TEST_F(StandInServerTest, WeatherAnswersTheCityOrTheNearestPosition) {
    Value city = call("/nubrisa/weatherAction/getWeatherInfo?cid=beijing&userId=10001");
    EXPECT_EQ(city["nubrisaCityName"], "北京");
    // A city's last update is the current hour, not the exact time.
    EXPECT_EQ(city["nubrisaLastUpdate"], fixedNow / hourMillis * hourMillis);

    // A position is given as latitude:longitude and answers the nearest place in the fixture, here
    // 海淀 rather than the city 北京.
    Value position = call("/nubrisa/weatherAction/getWeatherInfo?cid=39.90:116.41&userId=10001");
    EXPECT_EQ(position["nubrisaCityName"], "海淀");
    EXPECT_EQ(position["nubrisaUSEmbassyAQI"], "160");

    // An unknown city, a single number, a pair that is not numbers and an empty cid are each
    // refused with message 0.
    for (const char* cid : {"nowhere", "39.9", "north:east", ""}) {
        SCOPED_TRACE(cid);
        EXPECT_EQ(call(std::string("/nubrisa/weatherAction/getWeatherInfo?cid=") + cid)["message"],
                  "0");
    }
}

// The weather fixture of the app's weather tests: fixed publication times, missing fields,
// figures under "list", and a place whose weather fails.
TEST(StandInServerWeatherFixture, AnswersEachWeatherCase) {
    std::string error;
    // weather.json sits beside the demo fixture and seeds the weather cases.
    auto fixture = StandInServer::loadFixture(
        StandInServer::demoFixturePath().parent_path() / "weather.json", &error);
    ASSERT_TRUE(fixture) << error;
    // A constant clock is enough here, because no request in this test moves time.
    StandInServer server(*fixture, [] { return fixedNow; });
    ASSERT_TRUE(server.start(0, &error)) << error;
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(std::chrono::seconds(10));
    auto weather = [&](const std::string& cid) {
        auto result =
            client.Post(("/nubrisa/weatherAction/getWeatherInfo?userId=10001&cid=" + cid).c_str(),
                        "", "");
        EXPECT_TRUE(result) << cid;
        return result ? Value::parse(result->body, nullptr, false) : Value();
    };

    // A record with its own times keeps them, whatever the hour.
    Value haidian = weather("39.96:116.30");
    EXPECT_EQ(haidian["message"], "1");
    // These times lie half an hour before and at the current hour 1456790400000, and they come
    // back unchanged instead of being replaced by it.
    EXPECT_EQ(haidian["nubrisaLastUpdate"], 1456788600000);
    EXPECT_EQ(haidian["nubrisaUSEmbassyAQIPublishTime"], 1456790400000);
    EXPECT_EQ(weather("39.92:116.44")["nubrisaUSEmbassyAQI"], "0");

    Value missing = weather("29.03:100.30");
    EXPECT_EQ(missing["message"], "1");
    // Fields the record lacks stay absent instead of being filled with defaults.
    EXPECT_FALSE(missing.contains("nubrisaAQI"));
    EXPECT_FALSE(missing.contains("nubrisaPM10"));

    Value listed = weather("25.04:102.71");
    // A record given as a list is answered under list, and its entries are not stamped with a last
    // update.
    ASSERT_TRUE(listed["list"].is_array());
    EXPECT_EQ(listed["list"][0]["nubrisaCityName"], "昆明");
    EXPECT_FALSE(listed["list"][0].contains("nubrisaLastUpdate"));

    // A place that answers an error answers it as it stands, without figures or times.
    Value failed = weather("22.54:114.06");
    EXPECT_EQ(failed, (Value{{"message", "0"}, {"tips", "暂无该地区的天气信息"}}));
}

TEST_F(StandInServerTest, ChecksTheLoginDigestAndTheUserIdItIsGiven) {
    const std::string login = "/nubrisa/userAction/login?loginName=";
    // Only the digest of the fixture's password logs in. The plain password, another digest, an
    // unknown login name and empty parameters all give message 2.
    EXPECT_EQ(call(login + "13800138000&password=" + demoDigest)["message"], "1");
    EXPECT_EQ(call(login + "13800138000&password=demo1234")["message"],
              "2");  // The password, not its digest.
    EXPECT_EQ(call(login + "13800138000&password=" + std::string(32, 'a'))["message"], "2");
    EXPECT_EQ(call(login + "13900000000&password=" + demoDigest)["message"], "2");
    EXPECT_EQ(call(login + "&password=")["message"], "2");

    // None of these is the demo user 10001: another user, nothing, letters, trailing letters, and
    // a number beyond 64 bits. Each must be refused, not truncated or overflowed.
    for (const char* userId : {"10002", "", "abc", "10001x", "99999999999999999999999"}) {
        SCOPED_TRACE(userId);
        EXPECT_EQ(call(std::string("/nubrisa/deviceAction/listFare?userId=") + userId)["message"],
                  "0");
        EXPECT_EQ(call(std::string("/nubrisa/orderAction/listOrder?userId=") + userId)["message"],
                  "0");
    }

    const std::string change = "/nubrisa/userAction/changeUserPassword?userId=10001&initPwd=";
    const std::string newDigest = "0123456789abcdef0123456789abcdef";
    // A wrong current digest gives 3, a new password that is not a digest gives 0, and the right
    // pair gives 1. After that only the new digest logs in.
    EXPECT_EQ(call(change + newDigest + "&newPwd=" + newDigest)["message"], "3");
    EXPECT_EQ(call(change + demoDigest + "&newPwd=short")["message"], "0");
    EXPECT_EQ(call(change + demoDigest + "&newPwd=" + newDigest)["message"], "1");
    EXPECT_EQ(call(login + "13800138000&password=" + newDigest)["message"], "1");
    EXPECT_EQ(call(login + "13800138000&password=" + demoDigest)["message"], "2");
}

TEST_F(StandInServerTest, PasswordResetNeedsTheCodeIssuedForThatUserWithinItsLifetime) {
    // An unknown login name gets message 2 and no code.
    EXPECT_EQ(
        call("/nubrisa/userAction/findPasswordVerificationCode?loginName=13900000000")["message"],
        "2");
    const std::string newDigest = "0123456789abcdef0123456789abcdef";
    auto reset = [&](const std::string& code, const std::string& beginTime,
                     const std::string& userId) {
        return call("/nubrisa/userAction/updateUserPassword?password=" + newDigest + "&beginTime=" +
                    beginTime + "&userId=" + userId + "&verificationCode=" + code)["message"];
    };
    // Before any code was issued.
    EXPECT_EQ(reset("123456", "", "10001"), "0");

    Value issued = call("/nubrisa/userAction/findPasswordVerificationCode?loginName=13800138000");
    ASSERT_EQ(issued["message"], "1");
    const std::string beginTime = std::to_string(issued["beginTime"].get<std::int64_t>());
    EXPECT_EQ(issued["user"]["userId"], 10001);

    // Each attempt differs from the issued code in one respect: the code, the begin time or the
    // user.
    EXPECT_EQ(reset("654321", beginTime, "10001"), "0");
    EXPECT_EQ(reset("123456", "1", "10001"), "0");
    EXPECT_EQ(reset("123456", beginTime, "10002"), "0");
    now += 601 * 1000;  // The code has run out.
    EXPECT_EQ(reset("123456", beginTime, "10001"), "0");
    // Back at fixedNow, the expired attempt has not used up the code, so it still works exactly
    // once.
    now = fixedNow;
    EXPECT_EQ(reset("123456", beginTime, "10001"), "1");
    EXPECT_EQ(reset("123456", beginTime, "10001"), "0");  // A code serves once.
    EXPECT_EQ(
        call("/nubrisa/userAction/login?loginName=13800138000&password=" + newDigest)["message"],
        "1");
}

TEST_F(StandInServerTest, OrdersTakeTheServersPriceAndStates) {
    // The request asks for a price of 0.01 and status 1; the created order takes the card type's
    // price of 300 and status 0 instead.
    Value created = call(
        "/nubrisa/orderAction/"
        "addOrder?deviceName=%E4%BA%ACA12345&cardType=9&amount=0.01&status=1&chargeType=3&"
        "phoneNumber=13800138000&userId=10001");
    ASSERT_EQ(created["message"], "1");
    const std::string orderId = created["order"]["orderId"];
    EXPECT_EQ(created["order"]["amount"], 300.0);
    EXPECT_EQ(created["order"]["createTime"], fixedNow);
    EXPECT_EQ(order(orderId)["status"], "0");

    const std::string report =
        "/nubrisa/cardAction/onelineRechargeDevice?cardType=9&deviceId=1001&deviceName=x&"
        "chargeType=3&userId=10001&orderId=" +
        orderId + "&paidAmount=";
    EXPECT_EQ(call(report + "0.01")["message"], "0");  // Not the price of the order.
    EXPECT_EQ(order(orderId)["status"], "0");
    // The refused report leaves the order unpaid and the vehicle on its old card.
    EXPECT_EQ(vehicle("京A12345")["cardType"], "1");

    Value paid = call(report + "300.00");
    ASSERT_EQ(paid["message"], "1");
    EXPECT_EQ(paid["paidTime"], fixedNow);
    EXPECT_EQ(order(orderId)["status"], "1");
    Value credited = vehicle("京A12345");
    EXPECT_EQ(credited["cardType"], "9");
    EXPECT_EQ(credited["message"], "1");
    // A year card runs 365 days of 24 hours from now, here fixedNow + 31536000000.
    EXPECT_EQ(credited["endTime"], std::to_string(fixedNow + 365LL * 24 * hourMillis));
    EXPECT_EQ(call(report + "300.00")["message"], "0");  // A payment counts once.

    // Refusals of the other order requests.
    const std::string add =
        "/nubrisa/orderAction/addOrder?cardType=9&amount=300&status=0&phoneNumber=1&userId=10001";
    EXPECT_EQ(call(add + "&chargeType=3&deviceName=%E4%BA%ACC00000")["message"],
              "0");  // Not the user's vehicle.
    // Charge type 9 is refused, and so is card type 2, which the card list does not offer.
    EXPECT_EQ(call(add + "&chargeType=9&deviceName=%E4%BA%ACA12345")["message"], "0");
    EXPECT_EQ(
        call("/nubrisa/orderAction/"
             "addOrder?cardType=2&chargeType=3&deviceName=%E4%BA%ACA12345&userId=10001")["message"],
        "0");

    const std::string cancel = "/nubrisa/orderAction/updOrder?status=4&orderId=";
    EXPECT_EQ(call(cancel + orderId)["message"], "0");  // Paid.
    // An unpaid order can be cancelled once. A second cancel, a status other than 4 and an unknown
    // order id are all refused.
    EXPECT_EQ(call(cancel + "2016022800001")["message"], "1");
    EXPECT_EQ(order("2016022800001")["status"], "4");
    EXPECT_EQ(call(cancel + "2016022800001")["message"], "0");
    EXPECT_EQ(call("/nubrisa/orderAction/updOrder?status=1&orderId=2016022900001")["message"], "0");
    EXPECT_EQ(call(cancel + "nothing")["message"], "0");
}

TEST_F(StandInServerTest, APaymentReportMustMatchTheOrder) {
    const std::string order = "2016022900001";  // Unpaid half-year card for 京A12345, 150.
    struct Case {
        const char* name;
        std::string query;
    };
    // Each case changes one field of an otherwise matching report: the user, the card type, the
    // charge type, the device id, or a missing amount.
    const std::vector<Case> refused = {
        {"other user", "cardType=7&deviceId=1001&paidAmount=150&chargeType=3&userId=10002"},
        {"other card", "cardType=9&deviceId=1001&paidAmount=150&chargeType=3&userId=10001"},
        {"not the Alipay app", "cardType=7&deviceId=1001&paidAmount=150&chargeType=4&userId=10001"},
        {"other vehicle", "cardType=7&deviceId=1002&paidAmount=150&chargeType=3&userId=10001"},
        {"amount missing", "cardType=7&deviceId=1001&chargeType=3&userId=10001"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call("/nubrisa/cardAction/onelineRechargeDevice?orderId=" + order + "&" +
                       c.query)["message"],
                  "0");
    }
    // None of the refusals moved the order out of unpaid.
    EXPECT_EQ(this->order(order)["status"], "0");
    // Without a device id the order's vehicle is credited.
    EXPECT_EQ(call("/nubrisa/cardAction/onelineRechargeDevice?orderId=" + order +
                   "&cardType=7&deviceId=&paidAmount=150&chargeType=3&userId=10001")["message"],
              "1");
    EXPECT_EQ(vehicle("京A12345")["cardType"], "7");
}

TEST_F(StandInServerTest, WithThePaymentProviderAskedOnlyAConfirmedPaymentIsCredited) {
    const std::string order = "2016022900001";  // Unpaid half-year card for 京A12345, 150.
    const std::string report = "/nubrisa/cardAction/onelineRechargeDevice?orderId=" + order +
                               "&cardType=7&deviceId=1001&paidAmount=150.00&chargeType=3&userId=10001";
    std::vector<std::pair<std::string, std::string>> asked;
    bool paid = false;
    std::mutex mutex;
    // asked and paid are touched both by the callback, inside the server, and by the test body, so
    // both sides take the mutex. The amount arrives as the report spelled it, "150.00".
    server->setPaymentConfirmation([&](const std::string& orderId, const std::string& amount) {
        std::lock_guard lock(mutex);
        asked.emplace_back(orderId, amount);
        return paid;
    });
    // With the provider answering false, the report is refused and nothing is credited, even
    // though the report matched the order.
    EXPECT_EQ(call(report)["message"], "0");
    EXPECT_EQ(this->order(order)["status"], "0");
    EXPECT_EQ(vehicle("京A12345")["cardType"], "1");
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], (std::pair<std::string, std::string>{order, "150.00"}));
        paid = true;
    }
    EXPECT_EQ(call(report)["message"], "1");
    EXPECT_EQ(this->order(order)["status"], "1");
    EXPECT_EQ(vehicle("京A12345")["cardType"], "7");
    // A second report of the paid order is refused before the provider is asked.
    EXPECT_EQ(call(report)["message"], "0");
    std::lock_guard lock(mutex);
    // Two questions in all, for the refused and the credited report; the third report never
    // reached the provider.
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(StandInServerTest, RemittanceAndPrepaidCardsAndTimesCardUses) {
    const std::string remit =
        "/nubrisa/remitAction/addRemit?orderId=2016022800001&userId=10001&remitNumber=";
    // remitType 5, an empty remit number and an empty amount are each refused; remitType 4 with
    // every field is accepted.
    EXPECT_EQ(call(remit + "A1&remitType=5&amount=80")["message"], "0");
    EXPECT_EQ(call(remit + "&remitType=6&amount=80")["message"], "0");
    EXPECT_EQ(call(remit + "A1&remitType=6&amount=")["message"], "0");
    Value accepted = call(remit + "A1&remitType=4&amount=80");
    EXPECT_EQ(accepted["message"], "1");
    EXPECT_FALSE(accepted["tips"].get<std::string>().empty());
    // An accepted remittance puts the order under review (3) and records the remittance itself
    // with status 0.
    EXPECT_EQ(order("2016022800001")["status"], "3");
    ASSERT_EQ(server->state()["remittances"].size(), 1u);
    EXPECT_EQ(server->state()["remittances"][0]["status"], "0");
    EXPECT_EQ(call(remit + "A1&remitType=4&amount=80")["message"], "0");  // Already under review.

    const std::string prepaid =
        "/nubrisa/cardAction/rechargeDevice?deviceName=%E4%BA%ACB67890&cardNumber=";
    // A wrong password and an unknown card number both give 9; a card that was already used gives
    // 0.
    EXPECT_EQ(call(prepaid + "8800000001&cardPassword=000000")["message"], "9");
    EXPECT_EQ(call(prepaid + "8899999999&cardPassword=123456")["message"], "9");
    EXPECT_EQ(call(prepaid + "8800000003&cardPassword=111111")["message"], "0");  // Used before.
    EXPECT_EQ(call(prepaid + "8800000001&cardPassword=123456")["message"], "1");
    // The prepaid card's type, 3, replaces the vehicle's card.
    EXPECT_EQ(vehicle("京B67890")["cardType"], "3");
    EXPECT_EQ(call(prepaid + "8800000001&cardPassword=123456")["message"], "0");

    // The times card's last use finished before now: a use starts, and a second one is refused
    // while it runs.
    Value used = call("/nubrisa/deviceAction/useOneTime?rechargeId=5001");
    ASSERT_EQ(used["message"], "1");
    // usedCount 4 and a start at fixedNow show one use being added.
    EXPECT_EQ(used["deviceRecharge"]["usedCount"], "4");
    EXPECT_EQ(used["deviceRecharge"]["startTime"], std::to_string(fixedNow));
    // While the use runs, the vehicle's message is 2, and a second use is refused with that same
    // code.
    EXPECT_EQ(vehicle("京A12345")["message"], "2");
    EXPECT_EQ(call("/nubrisa/deviceAction/useOneTime?rechargeId=5001")["message"], "2");
    EXPECT_EQ(call("/nubrisa/deviceAction/useOneTime?rechargeId=5002")["message"],
              "0");  // A year card.

    // queryCtrl answers controlFlag for a known vehicle; an unknown name gets message 0 and no
    // flag.
    EXPECT_EQ(
        call("/nubrisa/remoteControlAction/queryCtrl?deviceName=%E4%BA%ACB67890")["controlFlag"],
        "0");
    Value unknown = call("/nubrisa/remoteControlAction/queryCtrl?deviceName=nobody");
    EXPECT_EQ(unknown["message"], "0");
    EXPECT_FALSE(unknown.contains("controlFlag"));
}

// A times card adds its uses to a times card still running, and otherwise starts afresh from
// now: it never takes over the end of another card.
TEST_F(StandInServerTest, ATimesCardAddsToARunningTimesCardAndOtherwiseStartsFromNow) {
    // Over a running times card, the new card keeps the earlier begin time, adds its 10 uses to
    // the 10 already there for a total of 20, and moves the old end forward by a year. Over a year
    // card, it starts from now with its own 10 uses and ends a year later.
    const std::int64_t yearMillis = 365LL * 24 * hourMillis;
    struct Case {
        const char* name;
        std::string deviceName;
        std::string escapedName;
        std::string deviceId;
        std::string totalCount;
        std::string usedCount;
        std::string beginTime;
        std::string endTime;
    };
    const Case cases[] = {
        {"over a running times card", "京A12345", "%E4%BA%ACA12345", "1001", "20", "3",
         "1451606400000", std::to_string(1924991999000 + yearMillis)},
        {"over a running year card", "京B67890", "%E4%BA%ACB67890", "1002", "10", "0",
         std::to_string(fixedNow), std::to_string(fixedNow + yearMillis)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value created = call("/nubrisa/orderAction/addOrder?deviceName=" + c.escapedName +
                             "&cardType=1&amount=100&status=0&chargeType=3&phoneNumber=1&"
                             "userId=10001");
        ASSERT_EQ(created["message"], "1");
        const std::string orderId = created["order"]["orderId"];
        ASSERT_EQ(
            call("/nubrisa/cardAction/onelineRechargeDevice?cardType=1&deviceId=" + c.deviceId +
                 "&deviceName=" + c.escapedName +
                 "&paidAmount=100.00&chargeType=3&orderId=" + orderId + "&userId=10001")["message"],
            "1");
        Value credited = vehicle(c.deviceName);
        EXPECT_EQ(credited["cardType"], "1");
        EXPECT_EQ(credited["totalCount"], c.totalCount);
        EXPECT_EQ(credited["usedCount"], c.usedCount);
        EXPECT_EQ(credited["beginTime"], c.beginTime);
        EXPECT_EQ(credited["endTime"], c.endTime);
        EXPECT_EQ(credited["message"], "1");
    }
}

TEST_F(StandInServerTest, RecordsEveryRequestWithItsQueryDecodedInOrder) {
    // The query mixes a percent-encoded name, + as a space, encoded +, & and =, an empty value, a
    // key with no =, and an invalid escape that the decoded pairs must keep as %zz.
    call("/nubrisa/deviceAction/listFare?userId=10001&b=%E4%BA%AC+A%2B1%26x%3D2&a=&flag&bad=%zz");
    // A GET on an unknown path is recorded too, even though it is answered with 404.
    client->Get("/unknown/path");

    auto recorded = server->requests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].method, "POST");
    EXPECT_EQ(recorded[0].path, "/nubrisa/deviceAction/listFare");
    EXPECT_EQ(recorded[0].rawQuery, "userId=10001&b=%E4%BA%AC+A%2B1%26x%3D2&a=&flag&bad=%zz");
    EXPECT_EQ(
        recorded[0].query,
        (QueryPairs{
            {"userId", "10001"}, {"b", "京 A+1&x=2"}, {"a", ""}, {"flag", ""}, {"bad", "%zz"}}));
    EXPECT_EQ(recorded[0].value("b"), "京 A+1&x=2");
    EXPECT_FALSE(recorded[0].value("missing"));
    EXPECT_EQ(recorded[1].method, "GET");
    EXPECT_EQ(recorded[1].path, "/unknown/path");
    EXPECT_EQ(recorded[1].rawQuery, "");

    // requests(path) filters the log by path, and clearRequests empties it.
    EXPECT_EQ(server->requests("/unknown/path").size(), 1u);
    server->clearRequests();
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(StandInServerTest, RequestsAreKeptInARecentWindowUnlessAskedForEverything) {
    // The log keeps the newest kDefaultRequestLimit requests. After window + 5 GETs, the first
    // five (0 to 4) are gone and /unknown/5 is the oldest.
    const std::size_t window = StandInServer::kDefaultRequestLimit;
    for (std::size_t i = 0; i < window + 5; ++i) client->Get(("/unknown/" + std::to_string(i)).c_str());
    auto recorded = server->requests();
    ASSERT_EQ(recorded.size(), window);
    EXPECT_EQ(recorded.front().path, "/unknown/5");
    EXPECT_EQ(recorded.back().path, "/unknown/" + std::to_string(window + 4));

    // With no limit nothing is dropped, so the 10 new requests join the full window.
    server->setRequestLimit(std::nullopt);
    for (int i = 0; i < 10; ++i) client->Get("/unknown/more");
    EXPECT_EQ(server->requests().size(), window + 10);

    // Setting a smaller limit trims the existing log at once to its newest three, which are all
    // /unknown/more.
    server->setRequestLimit(3);
    recorded = server->requests();
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(server->requests("/unknown/more").size(), 3u);
}

// An unknown API path, and a known path asked with GET instead of POST, both get 404.
TEST_F(StandInServerTest, UnknownPathsAndMethodsAreNotFound) {
    auto unknown = client->Post("/nubrisa/userAction/unknown", "", "");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    auto wrongMethod = client->Get("/nubrisa/cardAction/listCardType");
    ASSERT_TRUE(wrongMethod);
    EXPECT_EQ(wrongMethod->status, 404);
}

TEST_F(StandInServerTest, AnswersAPathWithTheFaultItWasGiven) {
    const std::string path = "/nubrisa/cardAction/listCardType";

    // A fault replaces the answer for its path only. It can be a status code, a non-JSON body with
    // status 200, a connection closed without a reply, or the normal answer sent late.
    server->setFault(path, Fault::httpError(503));
    auto failed = client->Post(path.c_str(), "", "");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 503);

    server->setFault(path, Fault::nonJson());
    auto html = client->Post(path.c_str(), "", "");
    ASSERT_TRUE(html);
    EXPECT_EQ(html->status, 200);
    EXPECT_TRUE(Value::parse(html->body, nullptr, false).is_discarded());

    server->setFault(path, Fault::dropConnection());
    // httplib's result converts to false when no response arrived.
    EXPECT_FALSE(client->Post(path.c_str(), "", ""));

    server->setFault(path, Fault::delay(0.2));
    auto started = std::chrono::steady_clock::now();
    auto late = client->Post(path.c_str(), "", "");
    ASSERT_TRUE(late);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
    EXPECT_EQ(Value::parse(late->body)["message"], "1");

    // Other paths are untouched, and a cleared fault is gone.
    EXPECT_EQ(call("/nubrisa/orderAction/listOrder?userId=10001")["message"], "1");
    server->clearFault(path);
    EXPECT_EQ(call(path)["message"], "1");
    // Five requests reached the path: the four faulted ones and the one after clearing. So the
    // dropped connection was still recorded.
    EXPECT_EQ(server->requests(path).size(), 5u);
}

// Sends `request` as it stands over a new connection to the loopback port `port` and answers all
// that comes back until the server closes the connection, waiting 10 s at most.
std::string exchange(int port, const std::string& request) {
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    std::string reply;
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE and ending the test process. A short
    // send skips reading altogether.
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::send(socket, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        pollfd ready{socket, POLLIN, 0};
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Each poll waits only for what is left of the 10 s. A timeout, an error, or a read of
            // 0 from a closed connection ends the reply.
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[4096];
            ssize_t count = ::read(socket, buffer, sizeof(buffer));
            if (count <= 0) break;
            reply.append(buffer, static_cast<size_t>(count));
        }
    }
    ::close(socket);
    return reply;
}

// HTTP/1.1 reads a request without Content-Length or Transfer-Encoding as one with an empty body;
// the connection stays open for the reply, as a client that keeps its connections leaves it.
TEST_F(StandInServerTest, APostWithoutALengthHasAnEmptyBody) {
    struct Case {
        const char* name;
        std::string headers;
        std::string body;
    };
    // These are three ways of sending an empty body: no framing header, an explicit zero length,
    // and a chunked body made of its final chunk alone.
    const Case cases[] = {
        {"no length and no body", "", ""},
        {"length 0", "Content-Length: 0\r\n", ""},
        {"empty chunked body", "Transfer-Encoding: chunked\r\n", "0\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first lets each case check that exactly one request, its own, was recorded.
        server->clearRequests();
        std::string reply = exchange(server->port(),
                                     "POST /nubrisa/deviceAction/listFare?userId=10001 HTTP/1.1\r\n"
                                     "Host: 127.0.0.1\r\n" +
                                         c.headers + "\r\n" + c.body);
        // rfind at position 0 tests that the reply begins with the status line.
        EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << reply.substr(0, 40);
        size_t bodyStart = reply.find("\r\n\r\n");
        ASSERT_NE(bodyStart, std::string::npos);
        Value json = Value::parse(reply.substr(bodyStart + 4), nullptr, false);
        EXPECT_EQ(json["message"], "1");
        EXPECT_EQ(json["list"].size(), 2u);
        auto recorded = server->requests();
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0].method, "POST");
        EXPECT_EQ(recorded[0].rawQuery, "userId=10001");
    }
}

// A 30 s delay holds the request, and stop() must end it well before that, within 10 s.
TEST_F(StandInServerTest, StopEndsADelayUnderWay) {
    server->setFault("/nubrisa/cardAction/listCardType", Fault::delay(30));
    std::thread caller([this] { client->Post("/nubrisa/cardAction/listCardType", "", ""); });
    while (server->requests().empty()) std::this_thread::yield();
    auto started = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    caller.join();
}

// On a test's manual clock a delayed answer excuses its own request's hold and no other: once its
// client has given up, another transfer's reply still holds the clock and is handled before the
// loop's time moves on.
TEST(StandInServerClockTest, ADelayExcusesOnlyTheHoldOfItsOwnRequest) {
    // The client's callbacks are delivered while env runs, through runUntil and runFor.
    kit::TaskEnvironment env;
    std::string error;
    auto fixture = StandInServer::loadFixture(StandInServer::demoFixturePath(), &error);
    ASSERT_TRUE(fixture) << error;
    // No clock callback is passed here, unlike in the other tests.
    StandInServer server(*fixture);
    ASSERT_TRUE(server.start(0, &error)) << error;
    server.setFault("/nubrisa/cardAction/listCardType", Fault::delay(30));
    kit::HttpClient client;
    auto send = [&](const std::string& target, double timeoutSeconds) {
        // The result lands in a shared optional that the callback also holds, so it outlives this
        // lambda's frame and stays empty until an answer or an error arrives.
        auto outcome = std::make_shared<std::optional<kit::HttpResult>>();
        kit::HttpRequest request;
        request.method = kit::HttpRequest::Method::Post;
        request.url = server.baseURL() + target;
        request.timeoutSeconds = timeoutSeconds;
        client.send(request, [outcome](kit::HttpResult result) { *outcome = std::move(result); });
        return outcome;
    };

    auto givenUp = send("/nubrisa/cardAction/listCardType", 0.2);
    // The 0.2 s timeout expires long before the 30 s delay, so this request ends with a TimedOut
    // error.
    ASSERT_TRUE(env.runUntil([&] { return givenUp->has_value(); }, 10));
    ASSERT_TRUE((*givenUp)->error);
    EXPECT_EQ((*givenUp)->error->domain, kit::HttpError::Domain::TimedOut);

    // The stand-in still delays the answer nobody waits for.
    auto other = send("/nubrisa/deviceAction/listFare?userId=10001", kit::HttpRequest::defaultTimeoutSeconds);
    // The undelayed reply must be handled within one second of loop time, while the server is
    // still holding the abandoned request.
    env.runFor(1);
    ASSERT_TRUE(other->has_value()) << "time moved on before the reply was handled";
    ASSERT_TRUE((*other)->response);
    EXPECT_EQ(Value::parse((*other)->response->body)["message"], "1");
}

TEST(StandInServerFixtureTest, BadFixturesAreRefusedWithAReason) {
    const auto folder = std::filesystem::path(NB_TEST_OUTPUT_DIR);
    std::string error;
    // A missing file must be named in the error.
    EXPECT_FALSE(StandInServer::loadFixture(folder / "no-such-fixture.json", &error));
    EXPECT_NE(error.find("no-such-fixture.json"), std::string::npos);

    // An array, JSON cut off partway and an empty file all fail with the same reason. The error is
    // cleared each time so that each case shows its own message.
    for (const char* content : {"[1,2]", "{\"users\": ", ""}) {
        SCOPED_TRACE(content);
        std::ofstream(folder / "bad-fixture.json") << content;
        error.clear();
        EXPECT_FALSE(StandInServer::loadFixture(folder / "bad-fixture.json", &error));
        EXPECT_NE(error.find("not a JSON object"), std::string::npos);
    }
}

TEST(StandInServerFixtureTest, OddFixtureEntriesAreIgnoredNotFatal) {
    // Each odd entry is of the wrong kind: a number among the users, a string for vehicles, a null
    // order, an object for positions, and numbers for particles.
    Value fixture = Value::parse(R"({
        "users": [7, {"userId": "42", "loginName": "a", "password": "ABCDEF0123456789ABCDEF0123456789"}],
        "vehicles": "none", "orders": [null], "weather": {"positions": {"not": "a list"}}, "particles": [1, 2]
    })");
    StandInServer server(fixture);
    ASSERT_TRUE(server.start());
    httplib::Client client("127.0.0.1", server.port());
    client.set_url_encode(false);
    auto login = client.Post(
        "/nubrisa/userAction/login?loginName=a&password=abcdef0123456789abcdef0123456789", "", "");
    ASSERT_TRUE(login);
    EXPECT_EQ(Value::parse(login->body)["user"]["userId"], 42);
    // Every list path still answers 200, even though its fixture section was unusable.
    for (const char* target :
         {"/nubrisa/deviceAction/listFare?userId=42", "/nubrisa/orderAction/listOrder?userId=42",
          "/nubrisa/weatherAction/getWeatherInfo?cid=1:2",
          "/nubrisa/laserParticleCounterAction/listLaserParticleCounter?cid=beijing",
          "/nubrisa/cardAction/listCardType"}) {
        SCOPED_TRACE(target);
        auto reply = client.Post(target, "", "");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }
    auto port = server.port();
    std::string error;
    StandInServer second(fixture);
    EXPECT_FALSE(second.start(port, &error));  // Taken by the first.
    // A failed start reports a reason.
    EXPECT_FALSE(error.empty());
}

// A stand-in seeded from a fixture of the test's own.
class StandInServerLimitsTest : public StandInServerTest {
protected:
    // An empty SetUp keeps the demo fixture from loading, so each test calls start() with its own
    // fixture.
    void SetUp() override {}
};

// The largest signed 64-bit value, as text in the form the server writes it.
const std::string int64Max = "9223372036854775807";

// Times, counts and durations of a fixture may lie anywhere in the 64-bit range: what is worked
// out from them stops at the range's end ("never") instead of overflowing.
TEST_F(StandInServerLimitsTest, TimesAndCountsStopAtThe64BitLimit) {
    // Lifetimes, hours, counts and days sit at the limit, the end times lie just below it, and the
    // issued code begins at the smallest 64-bit value, so any plain sum would overflow.
    start(Value::parse(R"({
        "settings": {"codeLifetimeSeconds": "9223372036854775807",
                     "timesCardUseHours": "9223372036854775807"},
        "users": [{"userId": 1, "loginName": "a", "password": "6e5e58f45bda5be953e63b78503d02f3"}],
        "vehicles": [
            {"userId": 1, "deviceId": "1", "deviceName": "T", "cardType": "1", "rechargeId": "7",
             "endTime": "9223372036854775000", "totalCount": "9223372036854775800",
             "usedCount": "0"},
            {"userId": 1, "deviceId": "2", "deviceName": "Y", "cardType": "9",
             "endTime": "9223372036854775000"},
            {"userId": 1, "deviceId": "3", "deviceName": "N"}],
        "cardTypes": [
            {"cardType": "1", "times": "9223372036854775807", "days": "9223372036854775807"},
            {"cardType": "9", "days": "9223372036854775807"}],
        "prepaidCards": [{"cardNumber": "1", "cardPassword": "1", "cardType": "1"},
                         {"cardNumber": "2", "cardPassword": "2", "cardType": "9"},
                         {"cardNumber": "3", "cardPassword": "3", "cardType": "9"}],
        "verificationCodes": {"1": {"code": "123456", "beginTime": -9223372036854775808}}
    })"));

    // A use of hours without end.
    Value used = call("/nubrisa/deviceAction/useOneTime?rechargeId=7");
    EXPECT_EQ(used["message"], "1");
    // The use ends at now plus the maximum number of hours, which stops at int64Max.
    EXPECT_EQ(used["deviceRecharge"]["finishTime"], int64Max);

    // Cards of days and uses without end, onto running cards and onto none.
    const std::string recharge = "/nubrisa/cardAction/rechargeDevice?cardNumber=";
    EXPECT_EQ(call(recharge + "1&cardPassword=1&deviceName=T")["message"], "1");
    EXPECT_EQ(call(recharge + "2&cardPassword=2&deviceName=Y")["message"], "1");
    EXPECT_EQ(call(recharge + "3&cardPassword=3&deviceName=N")["message"], "1");
    Value timesCard = vehicle("T");
    // T's total of 9223372036854775800 plus the card's uses, and its end plus the card's days,
    // both stop at int64Max; Y's year card does the same.
    EXPECT_EQ(timesCard["totalCount"], int64Max);
    EXPECT_EQ(timesCard["endTime"], int64Max);
    EXPECT_EQ(vehicle("Y")["endTime"], int64Max);
    Value fresh = vehicle("N");
    // N had no card, so its new card begins at now, and its unlimited days end at int64Max.
    EXPECT_EQ(fresh["beginTime"], std::to_string(fixedNow));
    EXPECT_EQ(fresh["endTime"], int64Max);

    // A code issued at the range's start with a lifetime of more seconds than it holds is still
    // good.
    EXPECT_EQ(call("/nubrisa/userAction/updateUserPassword?userId=1&verificationCode=123456&"
                   "beginTime=-9223372036854775808&password=" +
                   demoDigest)["message"],
              "1");
}

// A counter at the 64-bit limit has no number left to give: the order or the recharge that needs
// one is refused, and nothing changes.
TEST_F(StandInServerLimitsTest, ACounterAtThe64BitLimitRefusesInsteadOfWrapping) {
    // nextOrderNumber is already the largest 64-bit value and nextRechargeId lies beyond the
    // 64-bit range, so no new order id or recharge id can be taken.
    start(Value::parse(R"({
        "settings": {"nextOrderNumber": 9223372036854775807,
                     "nextRechargeId": "99999999999999999999"},
        "users": [{"userId": 1, "loginName": "a"}],
        "vehicles": [{"userId": 1, "deviceId": "1", "deviceName": "V", "endTime": "0"}],
        "cardTypes": [{"cardType": "9", "days": 365, "amount": 300}],
        "prepaidCards": [{"cardNumber": "1", "cardPassword": "1", "cardType": "9"}],
        "orders": [{"orderId": "5", "userId": 1, "deviceName": "V", "cardType": "9",
                    "amount": 300, "status": "0"}]
    })"));
    // A snapshot of the whole state, compared at the end to show that the refused requests changed
    // nothing.
    const Value before = server->state();

    EXPECT_EQ(call("/nubrisa/orderAction/addOrder?deviceName=V&cardType=9&chargeType=3&userId=1")
                  ["message"],
              "0");
    // The online payment and the prepaid recharge below both need a new number and are both
    // refused.
    EXPECT_EQ(call("/nubrisa/cardAction/onelineRechargeDevice?orderId=5&cardType=9&deviceId=1&"
                   "paidAmount=300&chargeType=3&userId=1")["message"],
              "0");
    EXPECT_EQ(call("/nubrisa/cardAction/rechargeDevice?cardNumber=1&cardPassword=1&deviceName=V")
                  ["message"],
              "0");
    EXPECT_EQ(server->state(), before);
}

// The demo's program: starts on a port of its own choice, prints its address, answers, and ends
// on SIGTERM.
TEST(StandInServerProgramTest, PrintsItsAddressAndAnswers) {
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, and the child closes its copy of
    // the read end.
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const std::string program = STANDIN_SERVER_PROGRAM;
    const std::string fixture = StandInServer::demoFixturePath().string();
    std::vector<char*> arguments = {const_cast<char*>(program.c_str()),
                                    const_cast<char*>("--port"),
                                    const_cast<char*>("0"),
                                    const_cast<char*>("--fixture"),
                                    const_cast<char*>(fixture.c_str()),
                                    nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, arguments.data(), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end closed, read sees end of file once the child closes
    // its output.
    close(output[1]);

    std::string line;
    pollfd ready{output[0], POLLIN, 0};
    // Reads until the first newline, giving up when 10 s pass with nothing to read or when the
    // pipe closes.
    while (line.find('\n') == std::string::npos && poll(&ready, 1, 10000) > 0) {
        char buffer[256];
        ssize_t count = read(output[0], buffer, sizeof(buffer));
        if (count <= 0) break;
        line.append(buffer, static_cast<size_t>(count));
    }
    close(output[0]);

    const std::string prefix = "standin-server listening on http://127.0.0.1:";
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    // atoi stops at the first non-digit, so the trailing newline ends the port. std::min keeps the
    // pointer inside the line when the line is shorter than the prefix.
    int port = std::atoi(line.c_str() + std::min(prefix.size(), line.size()));
    if (port > 0) {
        httplib::Client client("127.0.0.1", port);
        auto reply = client.Post("/nubrisa/cardAction/listCardType", "", "");
        ASSERT_TRUE(reply);
        EXPECT_EQ(Value::parse(reply->body)["message"], "1");
    }
    // SIGTERM must end the program with exit status 0, not kill it by the signal.
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(StandInServerProgramTest, RefusesABadFixtureWithAMessage) {
    const std::string program = STANDIN_SERVER_PROGRAM;
    const std::string command = program + " --port 0 --fixture /no/such/fixture.json 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe)) output += buffer;
    int status = pclose(pipe);
    // A missing fixture must exit with status 1 and name the path in its output, which 2>&1 merges
    // in from stderr.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(output.find("/no/such/fixture.json"), std::string::npos);
}

}  // namespace
}  // namespace sim
