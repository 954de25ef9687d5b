#pragma once
// Shared pieces of the server-client tests: a stand-in server seeded from the demo fixture, the
// settings that point the app at it, a controllable network, and a delegate that records what it
// is told.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/net/NetWorkDelegate.h"
#include "app/net/RZReachabilityManager.h"
#include "app/net/TWNetWork.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/core/WeakPtr.h"
#include "kit/net/ManualReachabilitySource.h"
#include "kit/store/Settings.h"
#include "sim/server/StandInServer.h"

namespace nettest {

// Bound on real time for replies over loopback.
constexpr double replyTimeout = 10.0;

class RecordingDelegate : public NetWorkDelegate {
public:
    struct Success {
        std::string requestURL;
        long status = 0;
        kit::Value json;
    };
    struct Failure {
        std::string requestURL;
        bool hadResponse = false;
        kit::HttpError error;
    };

    void downloadSuccessful_response_json(const kit::HttpRequest& request,
                                          const kit::HttpResponse& response,
                                          const kit::Value& json) override {
        successes.push_back({request.url, response.statusCode, json});
    }
    void downloadFailed_response_error(const kit::HttpRequest* request,
                                       const kit::HttpResponse* response,
                                       const kit::HttpError* error) override {
        failures.push_back(
            {request ? request->url : "", response != nullptr, error ? *error : kit::HttpError{}});
    }

    kit::WeakPtr<NetWorkDelegate> weak() { return weakFactory_.getWeakPtr(); }

    std::vector<Success> successes;
    std::vector<Failure> failures;

private:
    kit::WeakPtrFactory<RecordingDelegate> weakFactory_{this};
};

// A delegate that also implements the optional remote-control answer.
class FlagDelegate : public RecordingDelegate {
public:
    bool needRefreshDate(bool flag) override {
        flags.push_back(flag);
        return true;
    }
    std::vector<bool> flags;
};

class ServerTest : public testing::Test {
protected:
    ServerTest() {
        // Each test starts with a network that has not been read yet and no delegate.
        RZReachabilityManager::sharedManager().monitor().setSource(network);
        TWNetWork::sharedInstance().setDelegate(nullptr);
    }

    void SetUp() override {
        std::string error;
        auto fixture =
            sim::StandInServer::loadFixture(sim::StandInServer::demoFixturePath(), &error);
        ASSERT_TRUE(fixture) << error;
        server = std::make_unique<sim::StandInServer>(*fixture);
        ASSERT_TRUE(server->start(0, &error)) << error;
        settings.emplace(kit::Value{{"serverBaseURL", server->baseURL()}});
    }

    void TearDown() override { TWNetWork::sharedInstance().setDelegate(nullptr); }

    kit::TaskEnvironment env;
    std::shared_ptr<kit::ManualReachabilitySource> network =
        std::make_shared<kit::ManualReachabilitySource>(
            kit::Reachability::Status::ReachableViaWiFi);
    std::unique_ptr<sim::StandInServer> server;
    std::optional<kit::ScopedSettings> settings;
};

}  // namespace nettest
