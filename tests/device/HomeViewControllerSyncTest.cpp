// The dashboard's vehicle and service-card sync, driven through the stand-in server and the
// simulated radio on the manual clock: the vehicle list and its merge into the store, the list
// built from the store, the times card and its use, the remote-control query, the push binding,
// and the store's transaction.
#include <sqlite3.h>

#include <chrono>

#include "account/cards/TWChargesCenterViewController.h"
#include "app/Localization.h"
#include "app/PushClientId.h"
#include "app/net/NBRequest.h"
#include "app/net/RZReachabilityManager.h"
#include "app/net/TWNetWork.h"
#include "device/history/ViewController1.h"
#include "kit/core/Timer.h"
#include "kit/net/ManualReachabilitySource.h"
#include "kit/render/ViewRenderer.h"
#include "kit/store/Settings.h"
#include "kit/ui/FlipCounter.h"
#include "kit/ui/Interaction.h"
#include "sim/server/StandInServer.h"
#include "tests/device/DashboardTestSupport.h"

namespace {

using namespace dashboardtest;
using Status = kit::Reachability::Status;

// Seconds of the manual clock that waitForRequests allows before it fails.
constexpr double kReplyTimeout = 10.0;
// Paths on the test server whose received requests the tests count and read.
constexpr const char* kListPath = "/nubrisa/deviceAction/listFare";
constexpr const char* kUsePath = "/nubrisa/deviceAction/useOneTime";
constexpr const char* kQueryPath = "/nubrisa/remoteControlAction/queryCtrl";
constexpr const char* kBindingPath = "/nubrisa/userAction/addOrUpdUserBinding";
// Far in the future and long past, in milliseconds.
constexpr const char* kFuture = "4102444800000";
// The server records use these times, so the merge tests can tell the server's times from the
// stored ones.
constexpr const char* kPast = "946684800000";

// A service record of the server (every value a text).
kit::Value serverVehicle(const std::string& id, const std::string& name, const std::string& card,
                         const std::string& used = "0", const std::string& total = "0") {
    // Every value is a text. The card is running, because its endTime is kFuture and its other
    // times are kPast. The serial and recharge id are built from the id, so later checks can
    // expect "SN-901" or "R801".
    return kit::Value{{"userId", kUserId},       {"deviceId", id},
                      {"deviceName", name},      {"deviceSn", "SN-" + id},
                      {"deviceMac", "78:A5"},    {"deviceModel", "NB-100"},
                      {"cardType", card},        {"beginTime", kPast},
                      {"endTime", kFuture},      {"startTime", kPast},
                      {"finishTime", kPast},     {"usedCount", used},
                      {"totalCount", total},     {"rechargeId", "R" + id},
                      {"status", "1"},           {"tips", "服务中"},
                      {"message", "1"},          {"controlFlag", "1"}};
}

class SyncTest : public DashboardTest {
protected:
    // The manual network source, the empty delegate and the missing push id are set before
    // DashboardTest::SetUp runs, so whatever it builds already sees them.
    void SetUp() override {
        RZReachabilityManager::sharedManager().monitor().setSource(network_);
        TWNetWork::sharedInstance().setDelegate(nullptr);
        setPushClientId(std::nullopt);
        DashboardTest::SetUp();
    }

    // Clears the shared client's delegate and the push id again, so later tests start without
    // them. server_ is null when a test never started the server, so only a started one is
    // stopped.
    ~SyncTest() override {
        TWNetWork::sharedInstance().setDelegate(nullptr);
        setPushClientId(std::nullopt);
        if (server_) server_->stop();
    }

    // Starts the stand-in server with the user's vehicles.
    // `more` adds state of its own (weather, particle history).
    void startServer(std::vector<kit::Value> vehicles, kit::Value more = kit::Value::object()) {
        // One user, kUserId, owns the given vehicles; the keys in `more` are merged on top of this
        // fixture.
        kit::Value fixture{
            {"users", kit::Value::array({kit::Value{{"userId", kUserId},
                                                    {"loginName", "13800000000"},
                                                    {"phoneNumber", "13800000000"}}})},
            {"vehicles", kit::Value(vehicles)}};
        fixture.update(more);
        server_ = std::make_unique<sim::StandInServer>(fixture);
        std::string error;
        // When start fails, the error it filled in is printed with the assertion.
        ASSERT_TRUE(server_->start(0, &error)) << error;
        // Points the app's server base URL at this server for the rest of the test.
        settings_.emplace(kit::Value{{"serverBaseURL", server_->baseURL()}});
    }

    // Runs the clock until the server has answered `count` requests of `path` and their
    // replies have been handled.
    void waitForRequests(const std::string& path, std::size_t count = 1) {
        // Counts with >=, so requests from earlier steps count towards `count`; a caller waiting
        // for the n-th request passes n.
        ASSERT_TRUE(env_.runUntil(
            [&] { return server_->requests(path).size() >= count; }, kReplyTimeout))
            << path;
        // The reply travels back over the socket: wait for it, and let what it queued run.
        env_.runUntilIdle();
    }

    // When the user model has no car list, this gives an empty list of names.
    std::vector<std::string> entryNames() const {
        std::vector<std::string> names;
        for (auto& entry : NBUserModel::sharedInstance().userCarListArray().value_or(
                 NBUserModel::CarList{})) {
            names.push_back(kit::describeKey(entry, "deviceName"));
        }
        return names;
    }

    // Link records of kUserId in the store's order; a record without a device id shows as "".
    static std::vector<std::string> linkedIds() {
        std::vector<std::string> ids;
        for (auto& link : NuBrisa::fandDeviceForUserId(kUserId).value_or(std::vector<NuBrisa>{})) {
            ids.push_back(link.deviceId.value_or(""));
        }
        return ids;
    }

    bool hasToast(const std::string& text) const {
        auto all = toasts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }

    void writePng(const std::string& name) {
        kit::ViewRenderer::writePNG(*home_->view(), 2, NB_TEST_OUTPUT_DIR "/" + name + ".png");
    }

    // Starts reachable over WiFi. SetUp hands this source to the reachability monitor, so a test
    // changes the network by calling setStatus.
    std::shared_ptr<kit::ManualReachabilitySource> network_ =
        std::make_shared<kit::ManualReachabilitySource>(Status::ReachableViaWiFi);
    std::unique_ptr<sim::StandInServer> server_;
    std::optional<kit::ScopedSettings> settings_;
};

// --- The vehicle list ---

TEST_F(SyncTest, FirstListStoresEveryVehicleLinksItAndChoosesTheFirst) {
    // 201 is a times card ("1") with 3 of 10 uses spent; 202 has card type "9".
    startServer({serverVehicle("201", "京A00001", "1", "3", "10"),
                 serverVehicle("202", "京A00002", "9")});
    NotificationRecorder recorder({"listconnect"});

    home_->loadCarNumbersData();
    waitForRequests(kListPath);

    // The list request carries the user's id.
    ASSERT_EQ(server_->requests(kListPath)[0].value("userId"), std::to_string(kUserId));
    for (const char* id : {"201", "202"}) {
        auto row = storedRow(id);
        ASSERT_TRUE(row) << id;
        // The server sends neither field, so these are the defaults a new row gets.
        EXPECT_EQ(row->peopleNumber, "1");
        EXPECT_EQ(row->deviceMode, "L2");
    }
    EXPECT_EQ(storedRow("201")->usedCount, "3");
    // kCar's link from the fixture comes first, and the new links follow in the server's list
    // order.
    EXPECT_EQ(linkedIds(), (std::vector<std::string>{kCar.deviceId, "201", "202"}));
    EXPECT_TRUE(hasToast("数据更新成功!"));
    EXPECT_TRUE(hasToast(NBLocalizedString("TheDataUpdated")));
    EXPECT_EQ(entryNames(), (std::vector<std::string>{"京A00001", "京A00002"}));
    EXPECT_EQ(chosenVehicle(), "京A00001");
    // Installed twice, each time handed to the right menu.
    EXPECT_EQ(recorder.count("listconnect"), 2);
    // The driving-mode query timer must exist and still be valid after the list is handled.
    ASSERT_TRUE(home_->timerGetAqi && home_->timerGetAqi->isValid())
        << "the driving-mode query starts";
    writePng("sync-first-list");
}

TEST_F(SyncTest, LaunchListFromTheStoreShowsNoToastAndKeepsTheFlag) {
    startServer({});
    // Flag 1 marks the launch load. With the network down, a failure there installs the stored
    // list without a toast and leaves the flag at 1.
    home_->flag = 1;
    network_->setStatus(Status::NotReachable);
    // The failure handler is called directly with null arguments; no request has to be sent.
    home_->downloadFailed_response_error(nullptr, nullptr, nullptr);
    // runFor(0) runs the work already queued without moving the clock.
    runFor(0);
    EXPECT_TRUE(toasts().empty());
    EXPECT_EQ(home_->flag, 1);
    EXPECT_EQ(entryNames(), std::vector<std::string>{kCar.deviceName});

    // A refresh (flag 0) that fails while the network is down says so.
    home_->flag = 0;
    home_->downloadFailed_response_error(nullptr, nullptr, nullptr);
    // On a refresh (flag 0), the same failure with the network down does show the network toast.
    EXPECT_TRUE(hasToast("请检查网络,确保在有网的情况下点击更新按钮"));
}

TEST_F(SyncTest, ReplyWithoutListInstallsAnEmptyListAndTakesNoSecondReply) {
    startServer({serverVehicle("201", "京A00001", "9")});
    // The server's answer is held back until the one without a "list" has been looked at.
    server_->setFault(kListPath, sim::Fault::delay(30));
    home_->loadCarNumbersData();
    // Its answer, without a "list", comes first.
    kit::HttpRequest request;
    // The request URL is built the way loadCarNumbersData builds it, so the success handler takes
    // the reply as the list's.
    request.url = NBRequest::text("deviceAction", "listFare", {{"userId", std::to_string(kUserId)}});
    // A success message without a "list" key.
    home_->downloadSuccessful_response_json(request, kit::HttpResponse{}, kit::Value{{"message", "1"}});
    runFor(0);
    // The installed list is empty and the times button is hidden, but the store still holds kCar's
    // row unchanged.
    EXPECT_TRUE(entryNames().empty());
    EXPECT_TRUE(home_->timesBtn->isHidden());
    EXPECT_EQ(storedRow(kCar.deviceId)->deviceName, kCar.deviceName);

    // The request is answered: a second answer to it is not taken.
    server_->releaseDelayedAnswers();
    waitForRequests(kListPath);
    EXPECT_TRUE(entryNames().empty());
    EXPECT_FALSE(storedRow("201"));
}

TEST_F(SyncTest, RefusedListLeavesStoreAndListAlone) {
    startServer({serverVehicle("201", "京A00001", "9")});
    // The server knows only kUserId, so it refuses the list for user "999", and neither the store
    // nor the list changes.
    NBUserModel::sharedInstance().setUserIDString("999");
    home_->loadCarNumbersData();
    waitForRequests(kListPath);
    EXPECT_FALSE(storedRow("201"));
    EXPECT_EQ(entryNames(), std::vector<std::string>{kCar.deviceName});
    EXPECT_FALSE(hasToast("数据更新成功!"));
}

TEST_F(SyncTest, FailedListInstallsTheStoreListWithEndedCards) {
    startServer({});
    // Stored: a card that ended, a times card between two uses, a running year card.
    const std::string ended = "201", between = "202", running = "203";
    // Three records are written straight into the store before the list request is sent.
    HomeViewController::storeServiceRecords(
        kit::Value::array({[&] {
                               auto v = serverVehicle(ended, "京A00001", "9");
                               // An endTime in the past makes this card ended.
                               v["endTime"] = kPast;
                               return v;
                           }(),
                           serverVehicle(between, "京A00002", "1", "2", "10"),
                           [&] {
                               auto v = serverVehicle(running, "京A00003", "9");
                               // An empty finishTime makes this card's list entry carry message
                               // "1", as the "running" case below expects.
                               v["finishTime"] = "";
                               return v;
                           }()}),
        kUserId);
    // HTTP 500 sends the list request down the failure path, which builds the list from the store.
    server_->setFault(kListPath, sim::Fault::httpError(500));

    home_->loadCarNumbersData();
    waitForRequests(kListPath);

    auto list = NBUserModel::sharedInstance().userCarListArray().value();
    // Four entries: kCar's row plus the three stored above.
    ASSERT_EQ(list.size(), 4u);
    auto entry = [&](const std::string& id) {
        for (auto& e : list)
            if (kit::describeKey(e, "deviceId") == id) return e;
        return kit::Value();
    };
    // The ended card is shown as a free card (type "0", message "0"). The times card between two
    // uses shows message "0". The running card shows message "1".
    struct Case {
        std::string id, cardType, message, tips, peopleNumber, deviceMode;
    } cases[] = {
        {ended, "0", "0", "免费服务", "1", "L2"},
        {between, "1", "0", "服务中", "1", "L2"},
        {running, "9", "1", "服务中", "1", "L2"},
    };
    for (const auto& c : cases) {
        auto e = entry(c.id);
        EXPECT_EQ(kit::describeKey(e, "cardType"), c.cardType) << c.id;
        EXPECT_EQ(kit::describeKey(e, "message"), c.message) << c.id;
        EXPECT_EQ(kit::describeKey(e, "tips"), c.tips) << c.id;
        EXPECT_EQ(kit::describeKey(e, "peopleNumber"), c.peopleNumber) << c.id;
        EXPECT_EQ(kit::describeKey(e, "deviceMode"), c.deviceMode) << c.id;
        // Each entry has exactly 18 keys, peopleNumber and deviceMode among them.
        EXPECT_EQ(e.size(), 18u) << c.id;
    }
    // The store itself is not changed.
    EXPECT_EQ(storedRow(ended)->cardType, "9");
    EXPECT_FALSE(hasToast("请检查网络,确保在有网的情况下点击更新按钮")) << "the network is up";
}

// --- The merge ---

TEST_F(SyncTest, MergeTableTimesCardKeepsTheLargerUsedCount) {
    // Each case stores one record and then writes the server's record over it. The stored record's
    // startTime and finishTime are set to "stored", so expectedStart shows whose use period
    // survived together with whose count.
    struct Case {
        std::string cardType;
        std::string storedUsed;
        std::string serverUsed;
        std::string expectedUsed;
        std::string expectedStart;
    } cases[] = {
        {"1", "5", "3", "5", "stored"},   // the phone counted further
        {"1", "5", "5", "5", kPast},     // equal: the server's
        {"1", "5", "6", "6", kPast},     // the server counted further
        {"3", "5", "3", "3", kPast},     // a period card always takes the server's
        {"1", "(null)", "3", "3", kPast},
        {"1", "abc", "0", "0", kPast},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cardType + " stored " + c.storedUsed + " server " + c.serverUsed);
        // Ids 300, 301 and so on, so each case has its own row.
        const std::string id = "30" + std::to_string(index++);
        auto stored = serverVehicle(id, "京C0000" + id, c.cardType, c.storedUsed, "10");
        stored["startTime"] = "stored";
        stored["finishTime"] = "stored";
        // The first write creates the row; the second write is the merge being tested.
        ASSERT_TRUE(HomeViewController::storeServiceRecords(kit::Value::array({stored}), kUserId));
        auto server = serverVehicle(id, "京C0000" + id, c.cardType, c.serverUsed, "10");
        ASSERT_TRUE(HomeViewController::storeServiceRecords(kit::Value::array({server}), kUserId));
        auto row = storedRow(id);
        EXPECT_EQ(row->usedCount, c.expectedUsed);
        EXPECT_EQ(row->startTime, c.expectedStart);
        EXPECT_EQ(row->finishTime, c.expectedStart);
        // peopleNumber is not in the server's record, so the merge must leave the row's setting
        // alone.
        EXPECT_EQ(row->peopleNumber, "1") << "settings untouched";
    }
}

// In the store, 401 has 5 uses and 402 has 1; the server reports 3 for both. The result 5 for 401
// and 3 for 402 holds only if each record is compared with its own row.
TEST_F(SyncTest, TwoTimesCardsAreComparedWithTheirOwnRows) {
    startServer({serverVehicle("401", "京D00001", "1", "3", "10"),
                 serverVehicle("402", "京D00002", "1", "3", "10")});
    HomeViewController::storeServiceRecords(
        kit::Value::array({serverVehicle("401", "京D00001", "1", "5", "10"),
                           serverVehicle("402", "京D00002", "1", "1", "10")}),
        kUserId);
    // 401 is chosen, so comparing 402 with the chosen vehicle's row would give 402 the wrong
    // count.
    chooseVehicle("京D00001");
    home_->loadCarNumbersData();
    waitForRequests(kListPath);
    EXPECT_EQ(storedRow("401")->usedCount, "5");
    EXPECT_EQ(storedRow("402")->usedCount, "3");
}

TEST_F(SyncTest, NameStoredUnderAnotherIdIsStoredAndRenameKeepsOneRow) {
    // kCar's name now belongs to another purifier; kCar's own id is renamed.
    auto moved = serverVehicle("501", kCar.deviceName, "9");
    // kCar's id comes back under a new name, while its old name comes back under a new id, 501.
    auto renamed = serverVehicle(kCar.deviceId, "粤B99999", "9");
    ASSERT_TRUE(
        HomeViewController::storeServiceRecords(kit::Value::array({moved, renamed}), kUserId));
    ASSERT_TRUE(storedRow("501"));
    EXPECT_EQ(storedRow("501")->deviceName, kCar.deviceName);
    EXPECT_EQ(storedRow(kCar.deviceId)->deviceName, "粤B99999");
    // The renamed row keeps kCar's own settings.
    EXPECT_EQ(storedRow(kCar.deviceId)->peopleNumber, kCar.peopleNumber);

    // Counts the rows of sys_device directly: kCar's renamed row and 501's new row make 2, with no
    // extra row for either name or id.
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(DB::openDb(), "select count(*) from sys_device", -1, &count,
                                 nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 2) << "one row per purifier";
    sqlite3_finalize(count);
}

TEST_F(SyncTest, AFailedWriteLeavesTheStoreAsItWas) {
    // The trigger aborts any insert of deviceId 'bad', so the third record fails after the first
    // two have been written.
    ASSERT_EQ(sqlite3_exec(DB::openDb(),
                           "CREATE TRIGGER refuse BEFORE INSERT ON sys_device WHEN "
                           "NEW.deviceId = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    auto changed = serverVehicle(kCar.deviceId, kCar.deviceName, "9");
    // The write returns false, and everything is undone: 601 is absent, kCar's card type is back
    // to "0" and only kCar's link remains.
    EXPECT_FALSE(HomeViewController::storeServiceRecords(
        kit::Value::array({changed, serverVehicle("601", "京F00001", "9"),
                           serverVehicle("bad", "京F00002", "9")}),
        kUserId));
    EXPECT_FALSE(storedRow("601"));
    EXPECT_EQ(storedRow(kCar.deviceId)->cardType, "0");
    EXPECT_EQ(linkedIds(), std::vector<std::string>{kCar.deviceId});
}

TEST_F(SyncTest, TransactionCommitsTogetherAndRollsBackOnFailureOrException) {
    // Inserts one link record for kUserId and returns whether the insert worked.
    auto insert = [](const std::string& id) {
        return NuBrisa::insertNuBrisaWithUsedID_DeviceId_createTime(kUserId, id, "");
    };
    // The work returns true, so both inserts are kept.
    EXPECT_TRUE(DB::transaction([&] { return insert("a") && insert("b"); }));
    // The work returns false, so "c" is undone.
    EXPECT_FALSE(DB::transaction([&] { return insert("c") && false; }));
    // The exception leaves DB::transaction, and "d" is undone.
    EXPECT_THROW(DB::transaction([&]() -> bool {
                     insert("d");
                     throw std::runtime_error("work failed");
                 }),
                 std::runtime_error);
    // An inner failure undoes the inner part; an outer failure undoes everything.
    EXPECT_TRUE(DB::transaction([&] {
        insert("e");
        EXPECT_FALSE(DB::transaction([&] { return insert("f") && false; }));
        return true;
    }));
    // "g" succeeded inside, but the outer false undoes it too.
    EXPECT_FALSE(DB::transaction([&] {
        EXPECT_TRUE(DB::transaction([&] { return insert("g"); }));
        return false;
    }));
    // Only "a", "b" and "e" survive, after kCar's link.
    EXPECT_EQ(linkedIds(), (std::vector<std::string>{kCar.deviceId, "a", "b", "e"}));
    // The connection is out of any transaction again.
    EXPECT_NE(sqlite3_get_autocommit(DB::openDb()), 0);
}

// --- Other screens' replies ---

TEST_F(SyncTest, AnotherScreensReplyOrFailureTouchesNothing) {
    startServer({serverVehicle("201", "京A00001", "9")});
    auto& client = TWNetWork::sharedInstance();
    // The dashboard is the delegate (it sent the list); another screen's delegate-route
    // requests arrive there too.
    home_->loadCarNumbersData();
    waitForRequests(kListPath);
    ASSERT_EQ(entryNames(), std::vector<std::string>{"京A00001"});
    chooseVehicle("京A00001");
    toasts();
    const std::string orders =
        NBRequest::text("orderAction", "listOrder", {{"userId", std::to_string(kUserId)}});
    // The first order request fails with HTTP 500 and the second succeeds, so both the failure
    // path and the success path are exercised.
    server_->setFault("/nubrisa/orderAction/listOrder", sim::Fault::httpError(500));
    client.downLoadForURL_showData_failData(orders, {}, {});
    waitForRequests("/nubrisa/orderAction/listOrder");
    server_->clearFault("/nubrisa/orderAction/listOrder");
    client.downLoadForURL_showData_failData(orders, {}, {});
    waitForRequests("/nubrisa/orderAction/listOrder", 2);

    // Neither reply changed the list, the chosen vehicle or the links.
    EXPECT_EQ(entryNames(), std::vector<std::string>{"京A00001"});
    EXPECT_EQ(chosenVehicle(), "京A00001");
    EXPECT_EQ(linkedIds(), (std::vector<std::string>{kCar.deviceId, "201"}));
}

TEST_F(SyncTest, UseFailureWhileTheListLoadsKeepsTheListReply) {
    startServer({serverVehicle("201", "京A00001", "9")});
    // The use request fails with HTTP 500, and the list reply is held for 0.2 s, so the use
    // failure is handled while the list is still pending.
    server_->setFault(kUsePath, sim::Fault::httpError(500));
    server_->setFault(kListPath, sim::Fault::delay(0.2));
    home_->loadCarNumbersData();
    home_->usedTimesAction();
    waitForRequests(kUsePath);
    waitForRequests(kListPath);
    // The list reply is still installed, and the failed use shows no failure toast.
    EXPECT_EQ(entryNames(), std::vector<std::string>{"京A00001"});
    EXPECT_TRUE(storedRow("201"));
    EXPECT_FALSE(hasToast(NBLocalizedString("TheUseOfAFailure"))) << "a failed use says nothing";
}

// --- The times card ---

TEST_F(SyncTest, TimesCardButtonFollowsTheChosenVehicle) {
    // 10 minus 7 leaves 3 uses. Period card "3" shows no title and cannot be touched. A spent
    // times card shows 0 and cannot be touched. Card "0" hides the button. The last case repeats
    // the first, to check that the button comes back after being hidden.
    struct Case {
        std::string name, cardType, used, total;
        bool hidden;
        std::string title;
        bool touchable;
    } cases[] = {
        {"京T00001", "1", "7", "10", false, "3" + NBLocalizedString("Time"), true},
        {"京T00002", "3", "0", "0", false, "", false},
        {"京T00003", "1", "10", "10", false, "0" + NBLocalizedString("Time"), false},
        {"京T00004", "0", "0", "0", true, "", false},
        {"京T00001", "1", "7", "10", false, "3" + NBLocalizedString("Time"), true},
    };
    std::vector<kit::Value> records;
    for (const auto& c : cases) {
        // The id is "7" plus the name's last character, so the fifth record shares id 71 and its
        // name with the first.
        records.push_back(serverVehicle("7" + c.name.substr(c.name.size() - 1), c.name, c.cardType,
                                        c.used, c.total));
    }
    ASSERT_TRUE(HomeViewController::storeServiceRecords(kit::Value(records), kUserId));
    // The list is installed directly, so choosing a vehicle below needs no server.
    NBUserModel::sharedInstance().setUserCarListArray(records);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        postListconnect(c.name);
        runFor(0);
        EXPECT_EQ(home_->timesBtn->isHidden(), c.hidden);
        EXPECT_EQ(home_->timesBtn->currentTitle(), c.title);
        EXPECT_EQ(home_->timesBtn->isUserInteractionEnabled(), c.touchable);
        // The user's car model takes the chosen vehicle's card type.
        EXPECT_EQ(NBUserModel::sharedInstance().userCarModel()->carType, c.cardType);
    }
    // An empty list leaves no vehicle's card on the button.
    home_->downloadFailed_response_error(nullptr, nullptr, nullptr);
    NBUserModel::sharedInstance().setUserCarListArray(NBUserModel::CarList{});
    home_->loadNewWorkCharg();
    runFor(0);
    EXPECT_TRUE(home_->timesBtn->isHidden());
}

TEST_F(SyncTest, UsingOneTimeAnswersItsThreeOutcomes) {
    // 801 is a times card with 3 of 10 uses spent; 802 has spent all 10.
    auto card = serverVehicle("801", "京U00001", "1", "3", "10");
    auto spent = serverVehicle("802", "京U00002", "1", "10", "10");
    startServer({card, spent});
    home_->loadCarNumbersData();
    waitForRequests(kListPath);
    postListconnect("京U00001");
    runFor(0);
    // 10 - 3 = 7 uses left.
    ASSERT_EQ(home_->timesBtn->currentTitle(), "7" + NBLocalizedString("Time"));

    // Not in a use period: asked first; "later" sends nothing.
    home_->timesBtn->sendActions(kit::ControlEvent::TouchUpInside);
    auto alerts = kit::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    // The reminder alert has tag 3.
    EXPECT_EQ(alerts[0]->tag(), 3);
    EXPECT_EQ(alerts[0]->title(), NBLocalizedString("useAReminder"));
    // Button 0 is "later", so no use request is sent.
    alerts[0]->pressButton(0);
    runFor(0);
    EXPECT_TRUE(server_->requests(kUsePath).empty());

    // "use": the server counts it.
    home_->timesBtn->sendActions(kit::ControlEvent::TouchUpInside);
    // Button 1 confirms the use.
    kit::AlertView::visibleAlerts().at(0)->pressButton(1);
    waitForRequests(kUsePath);
    EXPECT_EQ(server_->requests(kUsePath)[0].value("rechargeId"), "R801");
    EXPECT_TRUE(hasToast(NBLocalizedString("SuccessfulUseOfA")));
    // Counted on the phone: 3 + 1 = 4 uses, message "2", and 10 - 4 = 6 left on the button.
    EXPECT_EQ(storedRow("801")->usedCount, "4");
    EXPECT_EQ(storedRow("801")->message, "2");
    EXPECT_EQ(home_->timesBtn->currentTitle(), "6" + NBLocalizedString("Time"));
    EXPECT_EQ(cardMessage, "2");

    // In a use period: sent without asking; the server says it has not expired.
    post("usedTimes");
    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
    waitForRequests(kUsePath, 2);
    EXPECT_TRUE(hasToast(NBLocalizedString("ThisHasNotExpiredNoNeedToUseA")));

    // A spent card.
    postListconnect("京U00002");
    runFor(0);
    // The spent card's use is sent and answered with the failure toast.
    home_->usedTimesAction();
    waitForRequests(kUsePath, 3);
    EXPECT_TRUE(hasToast(NBLocalizedString("TheUseOfAFailure")));
    writePng("sync-times-card");
}

TEST_F(SyncTest, ASpentUseShowsTheSameCountOnEveryScreen) {
    // Each vehicle a times card of 10 uses with 3 spent; each gets its own answer to the use.
    struct Case {
        std::string name;
        // The answer in place of the server's own; none: the server's own, which counts the use.
        std::optional<kit::Value> reply;
        int usesLeft;
    };
    // The server's own answer counts 4 of 10, leaving 6. Numeric counts give the same result. A
    // partial record with used 5 keeps the stored total of 10, leaving 5. Values of the wrong type
    // are ignored, so the stored 3 stays and 7 are left.
    const Case cases[] = {
        {"京V00001", std::nullopt, 6},
        // Counts as numbers.
        {"京V00002",
         kit::Value{{"message", 1}, {"deviceRecharge", {{"usedCount", 4}, {"totalCount", 10}}}}, 6},
        // A record that leaves fields out keeps the stored ones: the card does not end.
        {"京V00003", kit::Value{{"message", "1"}, {"deviceRecharge", {{"usedCount", "5"}}}}, 5},
        // Values of the wrong type are no values.
        {"京V00004",
         kit::Value{{"message", "1"},
                    {"deviceRecharge",
                     {{"usedCount", kit::Value::array({4})},
                      {"totalCount", kit::Value::object()},
                      {"cardType", nullptr},
                      {"endTime", true}}}},
         7},
    };
    std::vector<kit::Value> vehicles;
    // Ids 901 to 904, one per case.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        vehicles.push_back(serverVehicle(std::to_string(901 + i), cases[i].name, "1", "3", "10"));
    }
    startServer(vehicles);
    home_->loadCarNumbersData();
    waitForRequests(kListPath);
    ASSERT_EQ(entryNames().size(), std::size(cases));

    std::size_t uses = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string id = std::to_string(901 + i);
        if (c.reply) {
            // Either this case's reply replaces the server's answer to the use, or the server
            // answers itself.
            server_->setFault(kUsePath, sim::Fault::reply(*c.reply));
        } else {
            server_->clearFault(kUsePath);
        }
        postListconnect(c.name);
        runFor(0);
        // Every vehicle starts at 10 - 3 = 7 uses left.
        ASSERT_EQ(home_->timesBtn->currentTitle(), "7" + NBLocalizedString("Time"));
        home_->usedTimesAction();
        // uses counts every use request so far, because waitForRequests compares the total count.
        waitForRequests(kUsePath, ++uses);
        ASSERT_TRUE(hasToast(NBLocalizedString("SuccessfulUseOfA")));

        const auto row = storedRow(id).value();
        EXPECT_EQ(row.cardType, "1");
        EXPECT_EQ(row.endTime, kFuture);
        EXPECT_EQ(row.message, "2");
        // leadingLongLong reads the leading number of each text, and a missing count reads as "".
        EXPECT_EQ(kit::leadingLongLong(row.totalCount.value_or("")) -
                      kit::leadingLongLong(row.usedCount.value_or("")),
                  c.usesLeft);
        EXPECT_EQ(home_->timesBtn->currentTitle(),
                  std::to_string(c.usesLeft) + NBLocalizedString("Time"));
        // The vehicle list holds the card as the store does.
        const auto list = NBUserModel::sharedInstance().userCarListArray().value();
        const auto entry = std::find_if(list.begin(), list.end(), [&c](const kit::Value& e) {
            return kit::describeKey(e, "deviceName") == c.name;
        });
        ASSERT_NE(entry, list.end());
        // Every card field of the stored row must appear in the vehicle's list entry, and a
        // missing value is written there as "(null)".
        const std::pair<const char*, std::optional<std::string>> card[] = {
            {"cardType", row.cardType},     {"endTime", row.endTime},
            {"totalCount", row.totalCount}, {"usedCount", row.usedCount},
            {"startTime", row.startTime},   {"finishTime", row.finishTime},
            {"message", row.message}};
        for (const auto& [key, value] : card) {
            EXPECT_EQ(kit::describeKey(*entry, key), value.value_or("(null)")) << key;
        }
    }

    // The service-card centre shows every vehicle's uses as the dashboard's button did.
    auto centre = std::make_shared<TWChargesCenterViewController>();
    // Switches to the service-card centre and gives it a second of the clock to load.
    container_->popToRootAndSwitchToViewController(centre, kit::Animated::No);
    runFor(1);
    window_->layoutIfNeeded();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Each row is scrolled to the top and laid out, so that cellForRow returns a cell for it.
        centre->mTableView->scrollToRow({0, static_cast<int>(i)}, kit::TableViewScrollPosition::Top,
                                        kit::Animated::No);
        window_->layoutIfNeeded();
        auto cell = centre->mTableView->cellForRow({0, static_cast<int>(i)});
        ASSERT_TRUE(cell);
        const auto counters = kit::Interaction::findViews<kit::FlipCounter>(cell->contentView());
        ASSERT_EQ(counters.size(), 1u);
        // A single-digit count is shown with two leading zeros, so 6 is shown as "006".
        EXPECT_EQ(counters[0]->digits(), "00" + std::to_string(cases[i].usesLeft));
    }
}

// --- The remote-control query ---

TEST_F(SyncTest, RemoteControlQueryTiming) {
    startServer({serverVehicle("201", kCar.deviceName, "9")});
    postListconnect(kCar.deviceName);
    runFor(0);

    home_->startRemoteControlTiming();
    // The first query goes out 15 s after the timing starts: there is none at 14.9 s and one after
    // 0.1 s more.
    runFor(14.9);
    EXPECT_TRUE(server_->requests(kQueryPath).empty());
    runFor(0.1);
    waitForRequests(kQueryPath);
    EXPECT_EQ(server_->requests(kQueryPath)[0].value("deviceName"), kCar.deviceName);

    // No vehicle shown: tried again 1800 s later.
    home_->carNumberBtn->setTitle("");
    home_->refreshDateLoad();
    ASSERT_TRUE(home_->refreshTimer && home_->refreshTimer->isValid());
    home_->carNumberBtn->setTitle(kCar.deviceName);
    // At 1799 s there is still only the first query; one more second sends the second.
    runFor(1799);
    EXPECT_EQ(server_->requests(kQueryPath).size(), 1u);
    runFor(1);
    waitForRequests(kQueryPath, 2);

    // Unreachable: the pending try is cancelled and nothing is sent.
    home_->startRemoteControlTiming();
    network_->setStatus(Status::NotReachable);
    home_->refreshDateLoad();
    EXPECT_FALSE(home_->refreshTimer);
    runFor(20);
    EXPECT_EQ(server_->requests(kQueryPath).size(), 2u);

    // Each reachability change tries at once.
    network_->setStatus(Status::ReachableViaWWAN);
    runFor(3);
    waitForRequests(kQueryPath, 3);
}

// A reply goes to the screen that asked: the dashboard's query, sent while the history's records
// are on their way, makes the dashboard the delegate, and the records still reach the history.
TEST_F(SyncTest, TheHistoryShowsItsRecordsWhenTheRemoteControlQueryGoesOutBeforeTheirReply) {
    auto demo = sim::StandInServer::loadFixture(sim::StandInServer::demoFixturePath());
    ASSERT_TRUE(demo);
    // The demo fixture's weather and particle data give the history screen records to load.
    startServer({serverVehicle("201", kCar.deviceName, "9")},
                {{"weather", (*demo)["weather"]}, {"particles", (*demo)["particles"]}});
    postListconnect(kCar.deviceName);
    runFor(0);

    home_->startRemoteControlTiming();
    // After 14 s the history is pushed, and its records are held for 30 s. The next 1.5 s passes
    // the 15 s mark, so the query goes out and is answered while the records are still held.
    runFor(14);
    // The records come late, after the query has gone out 15 s after the dashboard appeared and
    // has been answered.
    server_->setFault(std::string(ViewController1::kHistoryPath), sim::Fault::delay(30));
    auto history = std::make_shared<ViewController1>();
    container_->pushViewController(history, kit::Animated::No);
    runFor(1.5);
    ASSERT_EQ(server_->requests(kQueryPath).size(), 1u);
    ASSERT_TRUE(history->pmArray.empty()) << "the records are still on their way";
    // The query's sender is now the shared client's delegate.
    EXPECT_EQ(TWNetWork::sharedInstance().delegate().get(), home_.get()) << "the query's sender";
    server_->releaseDelayedAnswers();
    EXPECT_TRUE(env_.runUntil([&] { return !history->pmArray.empty(); }, kReplyTimeout))
        << "the history's records reached it";
}

// --- The push binding ---

TEST_F(SyncTest, PushClientIdIsBoundWhenItBecomesKnownEvenAfterTheDashboardLeft) {
    startServer({});
    // Covered by another screen first.
    container_->popToRootAndSwitchToViewController(std::make_shared<kit::ViewController>(),
                                                   kit::Animated::No);
    runFor(1);
    post("regsetCID");
    runFor(0);
    // Without a push client id, "regsetCID" sends nothing.
    EXPECT_TRUE(server_->requests(kBindingPath).empty()) << "no id yet";

    setPushClientId("cid-123");
    post("regsetCID");
    waitForRequests(kBindingPath);
    auto request = server_->requests(kBindingPath)[0];
    // The binding request carries the user id, the push id as openId, binding type "4" and os type
    // "ios"; the server records the binding on the user.
    EXPECT_EQ(request.value("userId"), std::to_string(kUserId));
    EXPECT_EQ(request.value("openId"), "cid-123");
    EXPECT_EQ(request.value("bindingType"), "4");
    EXPECT_EQ(request.value("osType"), "ios");
    EXPECT_EQ(kit::describeKey(server_->state()["users"][0]["binding"], "openId"), "cid-123");
}

// --- Values of other types in the server's list ---

TEST_F(SyncTest, NamesAndSerialsThatComeAsNumbersAreReadAsTheirText) {
    // The vehicle's name and its purifier's serial as numbers: the vehicle is chosen, its stored
    // settings are shown and its purifier is connected.
    auto record = serverVehicle("701", "", "9");
    // The name and serial arrive as numbers and must be read as the texts "12345" and "9001".
    record["deviceName"] = 12345;
    record["deviceSn"] = 9001;
    startServer({});
    // The list request gets this reply in place of the server's own.
    server_->setFault(kListPath, sim::Fault::reply(kit::Value{
                                     {"message", "1"}, {"list", kit::Value::array({record})}}));
    // A purifier with serial 9001, so connecting it depends on the serial being read as text.
    auto purifier = addPurifier("9001");

    home_->loadCarNumbersData();
    waitForRequests(kListPath);
    // Two more seconds leave time for the purifier to connect.
    runFor(2);

    EXPECT_EQ(chosenVehicle(), "12345");
    EXPECT_EQ(storedRow("701")->deviceSn, "9001");
    EXPECT_EQ(home_->carNumberBtn->currentTitle(), "12345");
    // The new row's default settings are shown as the standard mode with 1-2 people.
    EXPECT_EQ(home_->carModeAndPeoples->text(), NBLocalizedString("Standard") + "  1-2人");
    EXPECT_EQ(home_->userModelabel->text(), "服务中");
    EXPECT_TRUE(purifier->isConnected());
}

TEST_F(SyncTest, EntriesThatAreNotRecordsAreLeftOutOfTheList) {
    startServer({});
    // Of the seven entries, only the two records are objects; they are the only entries kept, in
    // their order.
    server_->setFault(
        kListPath,
        sim::Fault::reply(kit::Value{
            {"message", "1"},
            {"list", kit::Value::array({"x", 5, nullptr, kit::Value::array({1}),
                                        serverVehicle("801", "京H00001", "9"), true,
                                        serverVehicle("802", "京H00002", "9")})}}));

    home_->loadCarNumbersData();
    waitForRequests(kListPath);

    EXPECT_EQ(entryNames(), (std::vector<std::string>{"京H00001", "京H00002"}));
    EXPECT_EQ(chosenVehicle(), "京H00001");
    EXPECT_EQ(home_->carNumberBtn->currentTitle(), "京H00001");
}

TEST_F(SyncTest, FieldsOfTheWrongTypeLeaveTheStoredValues) {
    // A times card with its uses counted on the phone.
    auto stored = serverVehicle("901", "京J00001", "1", "4", "10");
    ASSERT_TRUE(HomeViewController::storeServiceRecords(kit::Value::array({stored}), kUserId));

    // Missing or neither a text nor a number: the stored value stays; a text or a number is
    // taken.
    kit::Value record{{"deviceId", 901},           {"deviceName", kit::Value::array()},
                      {"cardType", kit::Value::object()}, {"endTime", "abc"},
                      {"tips", nullptr},           {"status", true},
                      {"totalCount", 12}};
    ASSERT_TRUE(HomeViewController::storeServiceRecords(kit::Value::array({record}), kUserId));
    auto row = storedRow("901").value();
    struct Case {
        const char* field;
        std::optional<std::string> value;
        std::string expected;
    };
    const Case cases[] = {
        {"deviceName", row.deviceName, "京J00001"}, {"cardType", row.cardType, "1"},
        {"deviceSn", row.deviceSn, "SN-901"},       {"deviceMac", row.deviceMac, "78:A5"},
        {"deviceModel", row.deviceModel, "NB-100"}, {"usedCount", row.usedCount, "4"},
        {"startTime", row.startTime, kPast},        {"finishTime", row.finishTime, kPast},
        {"beginTime", row.beginTime, kPast},        {"rechargeId", row.rechargeId, "R901"},
        {"message", row.message, "1"},              {"tips", row.tips, "服务中"},
        {"status", row.status, "1"},                {"endTime", row.endTime, "abc"},
        {"totalCount", row.totalCount, "12"},       {"peopleNumber", row.peopleNumber, "1"},
    };
    // Each case compares one field of the stored row with what it must hold after the second
    // write.
    for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.field;

    // A new row stores such a field as missing.
    kit::Value fresh = serverVehicle("902", "京J00002", "9");
    // An object, an array and a missing key are stored as missing on a new row; value_or("") reads
    // them as empty.
    fresh["deviceSn"] = kit::Value::object({{"sn", "x"}});
    fresh["deviceMac"] = kit::Value::array({"78"});
    fresh.erase("tips");
    ASSERT_TRUE(HomeViewController::storeServiceRecords(kit::Value::array({fresh}), kUserId));
    auto freshRow = storedRow("902").value();
    EXPECT_EQ(freshRow.deviceSn.value_or(""), "");
    EXPECT_EQ(freshRow.deviceMac.value_or(""), "");
    EXPECT_EQ(freshRow.tips.value_or(""), "");
    EXPECT_EQ(freshRow.deviceName, "京J00002");
}

TEST_F(SyncTest, UpdateWhileConnectedFetchesTheListWithoutDisturbingThePurifier) {
    // The chosen vehicle's card was bought while its purifier runs: a year card now.
    auto record = serverVehicle(kCar.deviceId, kCar.deviceName, "9");
    record["deviceSn"] = kCar.deviceSn;
    startServer({record});
    auto purifier = startSession();
    ASSERT_TRUE(purifier->isConnected());
    NotificationRecorder recorder({"listconnect", "disTimer", "switchOff"});
    // The transcript is cleared, so the count below covers only the status requests sent after
    // "update".
    purifier->clearTranscript();

    post("update");
    waitForRequests(kListPath);
    runFor(3);

    EXPECT_EQ(storedRow(kCar.deviceId)->cardType, "9");
    const auto list = NBUserModel::sharedInstance().userCarListArray().value();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(kit::describeKey(list[0], "cardType"), "9");
    // The chosen vehicle and its title stay the same, and the year card is now shown on the times
    // button.
    EXPECT_EQ(chosenVehicle(), kCar.deviceName);
    EXPECT_FALSE(home_->timesBtn->isHidden()) << "the year card shows";
    EXPECT_EQ(home_->carNumberBtn->currentTitle(), kCar.deviceName);

    // The purifier stayed connected and its session went on.
    EXPECT_TRUE(purifier->isConnected());
    // No disconnect, switch-off or reconnect notification was posted.
    EXPECT_EQ(recorder.count("disTimer"), 0);
    EXPECT_EQ(recorder.count("switchOff"), 0);
    EXPECT_EQ(recorder.count("listconnect"), 0);
    EXPECT_TRUE(isControlOpen);
    // Over the 3 s after the list, the purifier must receive at least two status requests.
    EXPECT_GE(countOf(purifier, ">Get-Status!"), 2) << "the status poll runs on";
    writePng("sync-update-while-connected");
}

// --- "update" ---

TEST_F(SyncTest, UpdateNotificationPressesTheRefreshButton) {
    auto button = std::make_shared<kit::Button>(kit::Rect{0, 0, 10, 10});
    int presses = 0;
    button->addAction([&presses](kit::Control&) { ++presses; }, kit::ControlEvent::TouchUpInside);
    // The test's button takes the place of the refresh button, so the presses can be counted.
    home_->loadingHUDRoundButton = button;
    post("update");
    EXPECT_EQ(presses, 1);
}

}  // namespace

namespace {

TEST_F(SyncTest, TheListIsHandedToTheContainersRightMenuThroughItsRebuild) {
    auto menu = std::make_shared<kit::ViewController>();
    container_->setRightMenu(menu);
    int rebuilds = 0;
    // The rebuild hook must receive the container's right menu and the first choice.
    HomeViewController::rightMenuReload = [&](kit::ViewController& rightMenu,
                                              HomeViewController::MenuChoice choice) {
        EXPECT_EQ(&rightMenu, menu.get());
        EXPECT_EQ(choice, HomeViewController::MenuChoice::First);
        ++rebuilds;
    };
    home_->downloadFailed_response_error(nullptr, nullptr, nullptr);
    // The hook is static and captures locals of this test, so it is cleared before they go out of
    // scope.
    HomeViewController::rightMenuReload = nullptr;
    // One failure handled gives exactly one rebuild.
    EXPECT_EQ(rebuilds, 1);
}

}  // namespace
