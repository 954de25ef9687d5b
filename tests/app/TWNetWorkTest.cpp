/*
 * Tests the shared network client against the fixture's server. It covers relative and absolute
 * request texts, the reachability gate that drops requests silently, and the routing of replies
 * and failures. A result goes to the matching callback when one is given, and otherwise to the
 * delegate that was set when the request was sent. A destroyed delegate is skipped. Error
 * statuses, bodies that are not JSON, dropped connections, oversized or over-nested replies and a
 * missing base address all end as failures in a matching error domain.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/net/NBRequest.h"
#include "app/net/RZReachabilityManager.h"
#include "app/net/TWNetWork.h"
#include "tests/app/NetTestSupport.h"

namespace {

using nettest::FlagDelegate;
using nettest::RecordingDelegate;
using nettest::replyTimeout;
using Status = kit::Reachability::Status;

// The recorded request shows that this text reaches the server as a POST with the raw query
// userId=10001.
const std::string listFare = NBRequest::text("deviceAction", "listFare", {{"userId", "10001"}});
const std::string listCardTypePath = "/nubrisa/cardAction/listCardType";

class TWNetWorkTest : public nettest::ServerTest {
protected:
    TWNetWork& client = TWNetWork::sharedInstance();

    // Sends a request whose reply comes back late (the stand-in delays it) and waits for it and
    // for every transfer still in flight: every reply to a request sent before it has been
    // delivered (or dropped) by then.
    void sendMarkerAndWait() {
        // The fault is set just for this marker and cleared after it. Both callbacks set the flag,
        // so a failed marker also ends the wait.
        server->setFault(listCardTypePath, sim::Fault::delay(0.2));
        bool answered = false;
        client.downLoadForURL_showData_failData(
            listCardTypePath, [&](const kit::Value&) { answered = true; },
            [&](const kit::HttpError&) { answered = true; });
        ASSERT_TRUE(env.runUntil([&] { return answered; }, replyTimeout));
        // Runs whatever is still queued after the marker's answer, such as deliveries to
        // delegates.
        env.runUntilIdle();
        server->clearFault(listCardTypePath);
    }
};

TEST_F(TWNetWorkTest, SendsWhileTheNetworkHasNotBeenReadYet) {
    // The fixture's source is set but not yet read, so the status is Unknown, and the request
    // still goes out.
    ASSERT_EQ(RZReachabilityManager::sharedManager().status(), Status::Unknown);
    std::optional<kit::Value> reply;
    client.downLoadForURL_showData_failData(
        listFare, [&](const kit::Value& json) { reply = json; }, nullptr);
    ASSERT_TRUE(env.runUntil([&] { return reply.has_value(); }, replyTimeout));
    EXPECT_EQ((*reply)["message"], "1");
    EXPECT_EQ((*reply)["list"].size(), 2u);

    auto recorded = server->requests("/nubrisa/deviceAction/listFare");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].method, "POST");
    EXPECT_EQ(recorded[0].rawQuery, "userId=10001");
}

TEST_F(TWNetWorkTest, NotReachableSendsNothingAndTellsNobody) {
    // A probe stores NotReachable before the requests, so the next three calls are dropped when
    // made.
    network->setStatus(Status::NotReachable);
    ASSERT_EQ(RZReachabilityManager::netWorkReachable(), Status::NotReachable);
    RecordingDelegate delegate;
    client.setDelegate(delegate.weak());
    int calls = 0;
    client.downLoadForURL_showData_failData(
        listFare, [&](const kit::Value&) { ++calls; }, [&](const kit::HttpError&) { ++calls; });
    client.downLoadForURL_showData_failData(listFare, nullptr, nullptr);
    FlagDelegate flags;
    client.setDelegate(flags.weak());
    // The remote-control query goes through the same gate and sends nothing either.
    client.upDataTypeWithServerPath("/nubrisa/remoteControlAction/queryCtrl?deviceName=x");

    network->setStatus(Status::ReachableViaWiFi);
    ASSERT_EQ(RZReachabilityManager::netWorkReachable(), Status::ReachableViaWiFi);
    // With the network back, the marker gives any late delivery of the dropped requests time to
    // show up.
    sendMarkerAndWait();

    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(delegate.successes.empty() && delegate.failures.empty());
    EXPECT_TRUE(flags.flags.empty() && flags.successes.empty() && flags.failures.empty());
    EXPECT_EQ(server->requests().size(), 1u);  // The marker only.
}

TEST_F(TWNetWorkTest, ACallbackWinsAndTheDelegateSeesTheRequestTextUnchanged) {
    RecordingDelegate delegate;
    client.setDelegate(delegate.weak());
    std::optional<kit::Value> viaCallback;
    client.downLoadForURL_showData_failData(
        listFare, [&](const kit::Value& json) { viaCallback = json; }, nullptr);
    const std::string orders = NBRequest::text("orderAction", "listOrder", {{"userId", "10001"}});
    client.downLoadForURL_showData_failData(orders, nullptr, nullptr);

    ASSERT_TRUE(
        env.runUntil([&] { return viaCallback && delegate.successes.size() == 1; }, replyTimeout));
    EXPECT_EQ((*viaCallback)["list"].size(), 2u);
    EXPECT_EQ(delegate.successes[0].requestURL, orders);  // Relative, as the caller gave it.
    EXPECT_EQ(delegate.successes[0].status, 200);
    EXPECT_EQ(delegate.successes[0].json["list"].size(), 5u);
    EXPECT_TRUE(delegate.failures.empty());
}

// A reply goes to the screen that asked: another screen that sets itself as the delegate while
// the reply is on its way (the dashboard's remote-control query, say) does not take it.
TEST_F(TWNetWorkTest, AReplyOrFailureReachesTheDelegateSetWhenTheRequestWasSent) {
    enum class Route { Reply, FailureWithoutFailureCallback, RemoteControlQuery };
    // Each route sends with sender as delegate and swaps in later before the reply arrives. Only
    // sender may hear of the result.
    for (Route route : {Route::Reply, Route::FailureWithoutFailureCallback, Route::RemoteControlQuery}) {
        SCOPED_TRACE(static_cast<int>(route));
        FlagDelegate sender;
        FlagDelegate later;
        client.setDelegate(sender.weak());
        bool succeeded = false;
        switch (route) {
            case Route::Reply:
                client.downLoadForURL_showData_failData(listFare, nullptr, nullptr);
                break;
            case Route::FailureWithoutFailureCallback:
                // Here a success callback is given but no failure callback. The 500 goes to the
                // delegate, and the success callback must stay silent.
                server->setFault("/nubrisa/deviceAction/listFare", sim::Fault::httpError(500));
                client.downLoadForURL_showData_failData(
                    listFare, [&](const kit::Value&) { succeeded = true; }, nullptr);
                break;
            case Route::RemoteControlQuery:
                client.upDataTypeWithServerPath("/nubrisa/remoteControlAction/queryCtrl?deviceName=x");
                break;
        }
        client.setDelegate(later.weak());  // Another screen takes the slot before the reply comes.

        // Waits for exactly one event of any kind at sender. The marker then drains anything else
        // still on its way.
        ASSERT_TRUE(env.runUntil(
            [&] { return sender.successes.size() + sender.failures.size() + sender.flags.size() == 1; },
            replyTimeout));
        sendMarkerAndWait();
        EXPECT_TRUE(later.successes.empty() && later.failures.empty() && later.flags.empty());
        EXPECT_FALSE(succeeded);
        switch (route) {
            case Route::Reply:
                ASSERT_EQ(sender.successes.size(), 1u);
                EXPECT_EQ(sender.successes[0].requestURL, listFare);
                break;
            case Route::FailureWithoutFailureCallback:
                ASSERT_EQ(sender.failures.size(), 1u);
                EXPECT_EQ(sender.failures[0].requestURL, listFare);
                // hadResponse is true because the server answered with a status. With no base
                // address, in a later test, it is false.
                EXPECT_TRUE(sender.failures[0].hadResponse);
                EXPECT_EQ(sender.failures[0].error.domain, kit::HttpError::Domain::Status);
                EXPECT_EQ(sender.failures[0].error.code, 500);
                break;
            case Route::RemoteControlQuery:
                EXPECT_EQ(sender.flags.size(), 1u);
                break;
        }
        // Clearing the fault each round keeps it from reaching later rounds and tests.
        server->clearFault("/nubrisa/deviceAction/listFare");
    }
}

TEST_F(TWNetWorkTest, ADestroyedDelegateReceivesNothing) {
    auto screen = std::make_unique<RecordingDelegate>();
    client.setDelegate(screen->weak());
    client.downLoadForURL_showData_failData(listFare, nullptr, nullptr);
    server->setFault("/nubrisa/orderAction/listOrder", sim::Fault::httpError(500));
    client.downLoadForURL_showData_failData("/nubrisa/orderAction/listOrder?userId=10001", nullptr,
                                            nullptr);
    // Both the reply and the 500 failure are still on their way when the delegate object is
    // destroyed.
    screen.reset();  // The screen goes away with its replies on their way.

    sendMarkerAndWait();
    // listFare, listOrder and the marker all reached the server, yet nothing was delivered. The
    // client's delegate now reads as empty.
    EXPECT_EQ(server->requests().size(), 3u);
    EXPECT_FALSE(client.delegate());
}

TEST_F(TWNetWorkTest, ErrorStatusesBodiesThatAreNotJsonAndLostConnectionsAreFailures) {
    struct Case {
        const char* name;
        sim::Fault fault;
        kit::HttpError::Domain domain;
    };
    // The domain tells the kinds apart: Status for HTTP errors, Decoding for a body that is not
    // JSON, and Transport for a dropped connection.
    const Case cases[] = {
        {"HTTP 500", sim::Fault::httpError(500), kit::HttpError::Domain::Status},
        {"HTTP 404", sim::Fault::httpError(404), kit::HttpError::Domain::Status},
        {"not JSON", sim::Fault::nonJson(), kit::HttpError::Domain::Decoding},
        {"connection dropped", sim::Fault::dropConnection(), kit::HttpError::Domain::Transport},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->setFault("/nubrisa/deviceAction/listFare", c.fault);
        bool succeeded = false;
        std::optional<kit::HttpError> failure;
        client.downLoadForURL_showData_failData(
            listFare, [&](const kit::Value&) { succeeded = true; },
            [&](const kit::HttpError& error) { failure = error; });
        ASSERT_TRUE(env.runUntil([&] { return failure.has_value(); }, replyTimeout));
        EXPECT_FALSE(succeeded);
        EXPECT_EQ(failure->domain, c.domain);
    }
}

// Replies past the client's limits fail like any bad reply, before anything deep or large is kept.
TEST_F(TWNetWorkTest, RepliesTooDeepOrTooLargeAreFailures) {
    struct Case {
        const char* name;
        std::string body;
    };
    const Case cases[] = {
        {"2 MB of nested arrays", std::string(1 << 20, '[') + std::string(1 << 20, ']')},
        {"a text past the size limit",
         R"({"message":"1","tips":")" + std::string(kit::HttpClient::maxBodyBytes, 'x') + R"("})"},
    };
    httplib::Server hostile;
    std::shared_ptr<const std::string> body;
    std::mutex mutex;
    // Answers every POST on any path with the current case's body.
    hostile.Post(".*", [&](const httplib::Request&, httplib::Response& response) {
        // The mutex guards body, which the server thread reads while the loop below replaces it.
        std::lock_guard lock(mutex);
        response.set_content(*body, "application/json");
    });
    // Each connection serves a single request.
    hostile.set_keep_alive_max_count(1);
    // Binds a free loopback port, which then goes into the base address setting below.
    int port = hostile.bind_to_any_port("127.0.0.1");
    // Stops the server however the test ends.
    struct Listening {
        httplib::Server& server;
        std::thread thread;
        // Stops and joins the listener thread even when an ASSERT leaves the test early.
        ~Listening() {
            server.stop();
            thread.join();
        }
    } listening{hostile, std::thread([&] { hostile.listen_after_bind(); })};
    while (!hostile.is_running()) std::this_thread::yield();
    kit::ScopedSettings configured(
        kit::Value{{"serverBaseURL", "http://127.0.0.1:" + std::to_string(port)}});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(mutex);
            body = std::make_shared<const std::string>(c.body);
        }
        bool succeeded = false;
        std::optional<kit::HttpError> failure;
        client.downLoadForURL_showData_failData(
            listFare, [&](const kit::Value&) { succeeded = true; },
            [&](const kit::HttpError& error) { failure = error; });
        // Waits for either outcome, so a reply that is wrongly accepted ends the wait at once and
        // fails the next check.
        EXPECT_TRUE(env.runUntil([&] { return failure.has_value() || succeeded; }, replyTimeout));
        EXPECT_FALSE(succeeded);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->domain, kit::HttpError::Domain::Decoding);
    }
}

TEST_F(TWNetWorkTest, APathWithoutAConfiguredBaseAddressFailsLikeAnyRequest) {
    // An empty settings object leaves no base address for this scope.
    kit::ScopedSettings noServer(kit::Value::object());
    RecordingDelegate delegate;
    client.setDelegate(delegate.weak());
    client.downLoadForURL_showData_failData(listFare, nullptr, nullptr);
    EXPECT_TRUE(delegate.failures.empty());  // Reported on a later turn, as a reply would be.
    // Running for zero seconds runs the tasks due now, which delivers the failure.
    env.runFor(0);
    ASSERT_EQ(delegate.failures.size(), 1u);
    EXPECT_EQ(delegate.failures[0].error.domain, kit::HttpError::Domain::BadAddress);
    EXPECT_FALSE(delegate.failures[0].hadResponse);
    // The failure comes before any send, so the server sees nothing.
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(TWNetWorkTest, RelativeAndAbsoluteFormsReachTheSameAddress) {
    const std::string binding = NBRequest::text(
        "userAction", "addOrUpdUserBinding",
        {{"userId", "10001"}, {"openId", "cid-7"}, {"bindingType", "4"}, {"osType", "ios"}});
    // However the base address is written, the text a caller builds with it in front reaches the
    // address of the relative form.
    const std::string bases[] = {server->baseURL(), server->baseURL() + "/",
                                 server->baseURL() + "/api/"};
    for (const auto& base : bases) {
        kit::ScopedSettings configured(kit::Value{{"serverBaseURL", base}});
        // The absolute form puts the client's base address in front of the relative text, so each
        // way of writing the base is tried in front of it.
        const std::string texts[] = {binding, client.baseURL() + binding};
        for (const auto& text : texts) {
            SCOPED_TRACE(base + " with " + text);
            std::optional<kit::Value> reply;
            client.downLoadForURL_showData_failData(
                text, [&](const kit::Value& json) { reply = json; },
                [&](const kit::HttpError&) { reply = kit::Value(); });
            ASSERT_TRUE(env.runUntil([&] { return reply.has_value(); }, replyTimeout));
            EXPECT_EQ((*reply)["message"], "1");
        }
    }

    auto recorded = server->requests();
    // Three bases times two forms make six requests. All of them reach the same path and query, so
    // neither the base's slashes nor its /api/ part end up in the path.
    ASSERT_EQ(recorded.size(), 6u);
    for (const auto& request : recorded) {
        EXPECT_EQ(request.path, "/nubrisa/userAction/addOrUpdUserBinding");
        EXPECT_EQ(request.rawQuery, "userId=10001&openId=cid-7&bindingType=4&osType=ios");
    }
}

TEST_F(TWNetWorkTest, RemoteControlQueryAnswersYesOnlyForControlFlagOne) {
    FlagDelegate delegate;
    client.setDelegate(delegate.weak());
    struct Case {
        const char* name;
        std::string deviceName;
        bool failed;
        bool expected;
    };
    // The server answers controlFlag by device name. Only a flag of 1 reports true; a missing flag
    // or a failed query reports false.
    const Case cases[] = {
        {"no controlFlag in the reply", "nobody", false, false},
        {"controlFlag 0", "京B67890", false, false},
        {"controlFlag 1", "京A12345", false, true},
        {"failed query", "京A12345", true, false},
    };
    const std::string path = "/nubrisa/remoteControlAction/queryCtrl";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The failing row comes last, so its fault never touches the other rows.
        if (c.failed) server->setFault(path, sim::Fault::httpError(500));
        // Clearing the flags each case lets the wait see only this query's answer.
        delegate.flags.clear();
        client.upDataTypeWithServerPath(
            NBRequest::text("remoteControlAction", "queryCtrl", {{"deviceName", c.deviceName}}));
        ASSERT_TRUE(env.runUntil([&] { return !delegate.flags.empty(); }, replyTimeout));
        EXPECT_EQ(delegate.flags, std::vector<bool>{c.expected});
    }
    // The answer goes nowhere else.
    EXPECT_TRUE(delegate.successes.empty() && delegate.failures.empty());
}

TEST_F(TWNetWorkTest, ADelegateWithoutTheOptionalOperationHearsNothingOfTheRemoteControlQuery) {
    RecordingDelegate delegate;
    client.setDelegate(delegate.weak());
    client.upDataTypeWithServerPath(
        NBRequest::text("remoteControlAction", "queryCtrl", {{"deviceName", "京A12345"}}));
    // The second query fails with 500. Neither outcome reaches a delegate that lacks the flag
    // operation.
    server->setFault("/nubrisa/remoteControlAction/queryCtrl", sim::Fault::httpError(500));
    client.upDataTypeWithServerPath(
        NBRequest::text("remoteControlAction", "queryCtrl", {{"deviceName", "京A12345"}}));
    sendMarkerAndWait();
    // Both queries reached the server, so the silence comes from the missing operation and not
    // from the gate.
    EXPECT_EQ(server->requests("/nubrisa/remoteControlAction/queryCtrl").size(), 2u);
    EXPECT_TRUE(delegate.successes.empty());
    EXPECT_TRUE(delegate.failures.empty());
}

}  // namespace
