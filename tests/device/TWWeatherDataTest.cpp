/*
 * Runs TWWeatherData against the simulated weather server that WeatherServerTest provides. Each
 * test places the phone, starts a refresh or a cache read, and then checks three things: the
 * request sent, the property changes PropertyRecorder saw in order, and the record written to the
 * cache file. Several tests cover the Beijing rule, where a Beijing position prefers the
 * US-embassy AQI to the local one. Others cover the rule that a reply whose publication is already
 * stored is shown but not written. bendi() shows the stored record, and showWeatherInfo decides
 * from its sender's kind whether to read the cache, ask the server, or both.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Localization.h"
#include "device/weather/TWWeatherData.h"
#include "kit/core/Timer.h"
#include "tests/device/WeatherTestSupport.h"

namespace {

using weathertest::PropertyRecorder;
using weathertest::WeatherServerTest;
using Entries = std::vector<PropertyRecorder::Entry>;
using Strings = std::vector<std::string>;

// Counts changeTime calls, so a test can see whether reading a stored record asked for a refresh.
// weak() gives the model a weak pointer, so destroying the delegate leaves the model with none to
// call.
class CountingDelegate : public TimeChangeDelegate {
public:
    void changeTime() override { ++calls; }
    kit::WeakPtr<TimeChangeDelegate> weak() { return weakFactory_.getWeakPtr(); }
    int calls = 0;

private:
    kit::WeakPtrFactory<CountingDelegate> weakFactory_{this};
};

// A stored success record of Shanghai published `ageSeconds` before the start of the clock.
kit::Value shanghaiRecord(long long ageSeconds = 600) {
    // The publication time is kStartMillis minus ageSeconds * 1000. With the default 600 it falls
    // ten minutes before the clock starts, well inside the four-hour limit tested below. A message
    // of "1" marks the record as a success, which bendi() needs before it shows anything.
    return kit::Value{{"message", "1"},
                      {"nubrisaCityName", "上海"},
                      {"nubrisaAQI", "51"},
                      {"nubrisaQuality", "良"},
                      {"nubrisaLastUpdate", weathertest::kStartMillis - ageSeconds * 1000},
                      {"nubrisaPM25", "36"}};
}

class TWWeatherDataTest : public WeatherServerTest {};

TEST_F(TWWeatherDataTest, WithoutAPositionAsksForBeijingAndLeavesTheEmbassyFigureAside) {
    PropertyRecorder recorder;
    refreshFromNetwork();

    // A refresh with no position sends exactly one weather request, naming Beijing and the
    // logged-in user.
    auto requests = server->requests(weathertest::kWeatherPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].value("cid"), "beijing");
    EXPECT_EQ(requests[0].value("userId"), "10001");
    // The city record names Beijing and has a US-embassy figure, but without a position the
    // Beijing rule does not apply.
    EXPECT_EQ(recorder.valuesOf("city"), Strings{"北京"});
    // AQI 85 is the reply's local figure. airLevel "1" is the index the Good band gives.
    EXPECT_EQ(data().aqi.get(), "85");
    EXPECT_EQ(data().quality.get(), "良");
    EXPECT_EQ(data().time.get(), "08:00发布") << "the server's hour, 00:00 UTC";
    EXPECT_EQ(data().airLevel.get(), "1");
}

TEST_F(TWWeatherDataTest, ABeijingDistrictPrefersTheEmbassyFigureAndNotifiesInOrder) {
    // The cid is latitude and longitude rounded to two decimals and joined by a colon, e.g.
    // 39.9042, 116.4074 gives 39.90:116.41.
    placePhone(kit::Coordinate{39.9042, 116.4074});
    data().showWeatherInfo(kit::Value(1));
    waitForAnswer();
    EXPECT_EQ(server->requests(weathertest::kWeatherPath).back().value("cid"), "39.90:116.41");

    placePhone(weathertest::kHaidian);
    // The recorder is created after the first refresh, so it sees only the Haidian refresh.
    PropertyRecorder recorder;
    refreshFromNetwork();
    EXPECT_EQ(server->requests(weathertest::kWeatherPath).back().value("cid"), "39.96:116.30");

    // The order is checked too. The Beijing rule first writes the district with the embassy's aqi,
    // quality and time. The record's own city then replaces the district before the pollutant and
    // weather fields. airLevel comes last, and "3" is the index aqiLevelWithQuality gives the
    // ModeratePollution word.
    const Entries expected = {
        {"city", "海淀"},
        {"aqi", "160"},
        {"quality", NBLocalizedString("ModeratePollution")},
        {"time", "08:00发布"},  // the embassy's publication time
        {"city", "北京"},
        {"pm10", "150"},
        {"pm25", "110"},
        {"no2", "60"},
        {"so2", "12"},
        {"o3", "40"},
        {"co", "1.4"},
        {"temp", "5"},
        {"weather", "霾"},
        {"wind", "1级"},
        {"humidity", "62%"},
        {"nubrisaParticlePm03", "1265432"},
        {"nubrisaParticlePm25", "35210"},
        {"airLevel", "3"},
    };
    EXPECT_EQ(recorder.entries, expected);

    // The record is stored whole, owner-only.
    auto stored = cachedRecord();
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["nubrisaCityName"], "海淀");
    EXPECT_EQ((*stored)["message"], "1");
    EXPECT_EQ((*stored)["nubrisaLastUpdate"], weathertest::kHaidianLastUpdate);
    // st_mode & 0777 keeps only the permission bits. 0600 is read and write for the owner and
    // nothing for group or others.
    struct stat info {};
    ASSERT_EQ(::stat(cacheFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(TWWeatherDataTest, WithoutAnEmbassyFigureOrOutsideBeijingTheLocalFigureIsUsed) {
    struct Case {
        kit::Coordinate place;
        Strings cities;
        std::string aqi, quality, time, airLevel;
    };
    // airLevel follows the shown quality word: 轻度污染 gives 2 and 良 gives 1, matching the indices
    // checked in LevelWordsAndTheirIndices.
    const std::vector<Case> cases = {
        // US-embassy AQI "0": the local AQI, its quality word and its publication time.
        {weathertest::kChaoyang, {"朝阳"}, "120", "轻度污染", "07:00发布", "2"},
        // A US-embassy figure outside Beijing is not looked at.
        {weathertest::kShanghai, {"上海"}, "51", "良", "06:00发布", "1"},
    };
    // All cases share the fixture's model, so each builds its recorder after placing the phone and
    // sees only its own refresh.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cities.front());
        placePhone(c.place);
        PropertyRecorder recorder;
        refreshFromNetwork();
        EXPECT_EQ(recorder.valuesOf("city"), c.cities);
        EXPECT_EQ(data().aqi.get(), c.aqi);
        EXPECT_EQ(data().quality.get(), c.quality);
        EXPECT_EQ(data().time.get(), c.time);
        EXPECT_EQ(data().airLevel.get(), c.airLevel);
    }
}

TEST_F(TWWeatherDataTest, LevelWordsAndTheirIndices) {
    // Both edges of each band are pinned: 0–50, 51–100, 101–150, 151–200, 201–300, and above 300.
    // A negative AQI gives the empty text.
    const std::vector<std::pair<std::string, std::string>> levels = {
        {"-1", ""},
        {"0", "Optimal"},
        {"50", "Optimal"},
        {"51", "Good"},
        {"100", "Good"},
        {"101", "LightPollution"},
        {"150", "LightPollution"},
        {"151", "ModeratePollution"},
        {"200", "ModeratePollution"},
        {"201", "SeverePollution"},
        {"300", "SeverePollution"},
        {"301", "SeriousPollution"},
        {"99999", "SeriousPollution"},
        {"abc", "Optimal"},  // no number reads as 0
    };
    for (const auto& [aqi, key] : levels) {
        EXPECT_EQ(TWWeatherData::nubrisaQualityLevel(aqi), key.empty() ? "" : NBLocalizedString(key))
            << aqi;
    }

    const char* keys[] = {"Optimal",         "Good",            "LightPollution",
                          "ModeratePollution", "SeverePollution", "SeriousPollution"};
    // aqiLevelWithQuality inverts the bands on the localized words: keys[i] gives the index i,
    // from 0 to 5.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(TWWeatherData::aqiLevelWithQuality(NBLocalizedString(keys[i])), std::to_string(i));
    }
    // Only an exact localized word matches. Nil, empty, the unlocalized key, the word with a
    // trailing space and the literal text "(null)" all give nullopt.
    for (const TWWeatherData::Text& word :
         {TWWeatherData::Text(), TWWeatherData::Text(""), TWWeatherData::Text("Good"),
          TWWeatherData::Text(NBLocalizedString("Good") + " "), TWWeatherData::Text("(null)")}) {
        EXPECT_EQ(TWWeatherData::aqiLevelWithQuality(word), std::nullopt) << word.value_or("nil");
    }
}

TEST_F(TWWeatherDataTest, ASecondReplyOfTheSamePublicationIsShownButNotStored) {
    placePhone(weathertest::kHaidian);
    refreshFromNetwork();

    // The stored record, marked, and a level index the reply would not give.
    kit::Value marked = *cachedRecord();
    // The marker field lets the test see whether the file was rewritten.
    marked["marker"] = "the file as it was";
    writeCache(marked);
    // The mapping never gives 9, so finding 9 afterwards shows airLevel was left alone.
    data().airLevel.set("9");

    PropertyRecorder recorder;
    refreshFromNetwork();
    EXPECT_EQ(cachedRecord(), marked) << "the file is not rewritten";
    EXPECT_EQ(data().airLevel.get(), "9") << "the level index is not worked out again";
    // The Beijing rule sets the embassy's time, then the stored record's time replaces it.
    EXPECT_EQ(recorder.valuesOf("time"), (Strings{"08:00发布", "07:30发布"}));
    EXPECT_EQ(recorder.keys().back(), "time");
    EXPECT_EQ(data().city.get(), "北京");
}

TEST_F(TWWeatherDataTest, WithNoFileAReplyWithoutPublicationTimeIsShownButNotStored) {
    // Kunming's figures come under "list", without a time of their own: both times read 0.
    placePhone(weathertest::kKunming);
    refreshFromNetwork();
    EXPECT_EQ(data().city.get(), "昆明");
    EXPECT_EQ(data().aqi.get(), "42");
    EXPECT_EQ(data().quality.get(), NBLocalizedString("Optimal"));
    EXPECT_EQ(data().temp.get(), "18");
    EXPECT_EQ(data().time.get(), "08:00发布") << "no time reads as the instant 0";
    // As with the repeated publication, a reply that is not stored leaves airLevel untouched, here
    // still unset.
    EXPECT_EQ(data().airLevel.get(), std::nullopt);
    EXPECT_EQ(cachedRecord(), std::nullopt);
}

TEST_F(TWWeatherDataTest, ARecordWithoutAqiKeepsTheLastFiguresAndShowsMissingFieldsAsNull) {
    // Shanghai is shown and stored first, so Daocheng's record, which lacks an AQI, has figures to
    // fall back on.
    placePhone(weathertest::kShanghai);
    refreshFromNetwork();
    placePhone(weathertest::kDaocheng);
    refreshFromNetwork();

    EXPECT_EQ(data().city.get(), "稻城");
    EXPECT_EQ(data().aqi.get(), "51");
    EXPECT_EQ(data().quality.get(), "良");
    EXPECT_EQ(data().time.get(), "06:00发布");
    EXPECT_EQ(data().temp.get(), "-3");
    // Each field absent from the Daocheng record is written as the literal text "(null)", not left
    // as it was.
    for (auto* missing : {&data().pm10, &data().pm25, &data().co, &data().weather, &data().wind,
                          &data().humidity, &data().nubrisaParticlePm03}) {
        EXPECT_EQ(missing->get(), "(null)");
    }
    EXPECT_EQ((*cachedRecord())["nubrisaCityName"], "稻城") << "a new publication is stored";
}

TEST_F(TWWeatherDataTest, TheStoredRecordCountsAsOutOfDateFromFourHoursOn) {
    auto delegate = std::make_unique<CountingDelegate>();
    data().setDelegate(delegate->weak());
    struct Case {
        long long ageSeconds;
        int calls;
    };
    // 14399 s is one second short of four hours and calls nothing. 14400 s exactly and 90000 s
    // each call changeTime once, so the limit is inclusive. The record is shown in every case.
    for (const Case& c : {Case{14399, 0}, Case{14400, 1}, Case{90000, 1}}) {
        SCOPED_TRACE(c.ageSeconds);
        writeCache(shanghaiRecord(c.ageSeconds));
        delegate->calls = 0;
        data().bendi();
        EXPECT_EQ(delegate->calls, c.calls);
        EXPECT_EQ(data().city.get(), "上海");
        EXPECT_EQ(data().airLevel.get(), "1");
    }

    // No delegate (the dashboard is gone): nothing to tell.
    delegate.reset();
    data().bendi();
    EXPECT_EQ(data().city.get(), "上海");
}

TEST_F(TWWeatherDataTest, AStoredRecordThatIsNoSuccessOrDamagedChangesNothing) {
    auto delegate = std::make_unique<CountingDelegate>();
    data().setDelegate(delegate->weak());
    // The failed record is 90000 s old, old enough to call the delegate if it were a success, so a
    // call here could only come from the wrong check.
    kit::Value failed = shanghaiRecord(90000);
    failed["message"] = "0";

    // Writes raw bytes without going through writeCache, to make files that do not read back as a
    // record.
    auto writeBytes = [](const std::string& bytes) {
        std::ofstream(cacheFile(), std::ios::binary | std::ios::trunc) << bytes;
    };
    const std::vector<std::pair<std::string, std::function<void()>>> files = {
        {"no success", [&] { writeCache(failed); }},
        {"empty file", [&] { writeBytes(""); }},
        {"damaged", [&] { writeBytes("<?xml version=\"1.0\"?><plist><dict><key>message"); }},
        {"not a dictionary", [&] { writeCache(kit::Value::array({"1", "2"})); }},
        {"empty dictionary", [&] { writeCache(kit::Value::object()); }},
    };
    for (const auto& [name, write] : files) {
        SCOPED_TRACE(name);
        write();
        PropertyRecorder recorder;
        data().bendi();
        EXPECT_TRUE(recorder.entries.empty());
        EXPECT_EQ(delegate->calls, 0);
    }

    // A damaged file is replaced by the next new publication.
    writeBytes("garbage");
    placePhone(weathertest::kHaidian);
    refreshFromNetwork();
    EXPECT_EQ(data().city.get(), "北京");
    EXPECT_EQ((*cachedRecord())["nubrisaCityName"], "海淀");
}

// The sender's kind picks the path. A timer whose user info is "NO", or that has none, reads the
// cache and asks the server. A timer with "YES" only asks. Numbers and booleans only ask. Text and
// nil do neither.
TEST_F(TWWeatherDataTest, EachKindOfSender) {
    struct Case {
        std::string name;
        std::function<void()> send;
        bool readsCache;
        bool asksServer;
    };
    // The city as the sender left it, read as soon as it returns: a reply can only be handled
    // after that, when the loop runs again.
    TWWeatherData::Text cityAtOnce;
    std::shared_ptr<kit::Timer> timer;
    // Schedules a zero-delay one-shot timer that carries userInfo and runs the loop once so it
    // fires. The callback reads the city right after showWeatherInfo returns.
    auto fireTimer = [&](kit::Value userInfo) {
        timer = kit::Timer::scheduleOneShot(
            0,
            [&](kit::Timer& fired) {
                data().showWeatherInfo(fired);
                cityAtOnce = data().city.get();
            },
            std::move(userInfo));
        env.runFor(0);
    };
    auto call = [&](kit::Value sender) {
        data().showWeatherInfo(sender);
        cityAtOnce = data().city.get();
    };
    const std::vector<Case> cases = {
        {"timer NO", [&] { fireTimer("NO"); }, true, true},
        {"timer YES", [&] { fireTimer("YES"); }, false, true},
        {"timer without user info", [&] { fireTimer(kit::Value()); }, true, true},
        {"number", [&] { call(kit::Value(7)); }, false, true},
        {"boolean NO", [&] { call(kit::Value(false)); }, false, true},
        {"text", [&] { call(kit::Value("YES")); }, false, false},
        {"nil", [&] { call(kit::Value()); }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with the Shanghai record on disk, a reset model and no recorded
        // requests, so cache reads and requests are counted per case.
        writeCache(shanghaiRecord());
        data().resetForTesting();
        server->clearRequests();
        PropertyRecorder recorder;
        cityAtOnce = "not sent";
        c.send();
        // The cache is read at once, before anything is sent.
        EXPECT_EQ(cityAtOnce, c.readsCache ? std::optional<std::string>("上海") : std::nullopt);
        if (c.asksServer) {
            waitForAnswer();
            EXPECT_EQ(data().city.get(), "北京");
        } else {
            // Runs one simulated second, so any request that was sent is recorded before the count
            // below.
            env.runFor(1);
        }
        EXPECT_EQ(server->requests(weathertest::kWeatherPath).size(), c.asksServer ? 1u : 0u);
        Strings cities;
        if (c.readsCache) cities.push_back("上海");
        if (c.asksServer) cities.push_back("北京");
        EXPECT_EQ(recorder.valuesOf("city"), cities);
    }
}

TEST_F(TWWeatherDataTest, AnErrorReplyOrAFailureKeepsTheLastGoodWeather) {
    placePhone(weathertest::kHaidian);
    refreshFromNetwork();
    const auto stored = cachedRecord();
    const auto shown = figures();
    ASSERT_TRUE(stored);

    // A place whose weather the server cannot give: "message" "0".
    placePhone(weathertest::kShenzhen);
    PropertyRecorder recorder;
    // Shenzhen's reply has message "0". The file and the figures stay as they were, and the stored
    // record is read back, which writes the district and then 北京 again.
    refreshFromNetwork();
    EXPECT_EQ(server->requests(weathertest::kWeatherPath).back().value("cid"), "22.54:114.06");
    EXPECT_EQ(cachedRecord(), stored);
    EXPECT_EQ(figures(), shown);
    EXPECT_EQ(recorder.valuesOf("city"), (Strings{"海淀", "北京"})) << "the stored record again";

    // A failed request reads the stored record back too.
    server->setFault(weathertest::kWeatherPath, sim::Fault::httpError(500));
    recorder.entries.clear();
    refreshFromNetwork();
    EXPECT_EQ(cachedRecord(), stored);
    EXPECT_EQ(figures(), shown);
    EXPECT_EQ(recorder.valuesOf("city"), (Strings{"海淀", "北京"}));
}

TEST_F(TWWeatherDataTest, WithNothingStoredAnErrorReplyChangesNothing) {
    placePhone(weathertest::kShenzhen);
    PropertyRecorder recorder;
    // With no file there is nothing to read back, so no property changes and no file appears.
    refreshFromNetwork();
    EXPECT_TRUE(recorder.entries.empty());
    EXPECT_EQ(cachedRecord(), std::nullopt);
}

TEST_F(TWWeatherDataTest, WhileTheNetworkIsNotReachableNothingIsSentNorChanged) {
    writeCache(shanghaiRecord());
    network->setStatus(kit::Reachability::Status::NotReachable);
    ASSERT_EQ(RZReachabilityManager::netWorkReachable(), RZReachabilityManager::Status::NotReachable);
    PropertyRecorder recorder;
    // A number sender would normally ask the server. While unreachable, no request on any path
    // reaches it and the recorder stays empty, even though a record is stored.
    data().showWeatherInfo(kit::Value(1));
    env.runFor(1);
    EXPECT_TRUE(server->requests().empty());
    EXPECT_TRUE(recorder.entries.empty());
}

TEST_F(TWWeatherDataTest, AsTheClientsDelegateOnlyAFailedWeatherRequestReadsTheStoredRecord) {
    writeCache(shanghaiRecord());
    kit::HttpRequest weatherRequest;
    weatherRequest.url = "/nubrisa/weatherAction/getWeatherInfo?cid=beijing&userId=10001";
    kit::HttpRequest other;
    other.url = "/nubrisa/orderAction/listOrder?userId=10001";
    kit::HttpResponse response;

    // Called directly as the network client's delegate. A successful empty reply changes nothing,
    // and a failure on another path is ignored.
    data().downloadSuccessful_response_json(weatherRequest, response, kit::Value::object());
    data().downloadFailed_response_error(&other, nullptr, nullptr);
    EXPECT_EQ(data().city.get(), std::nullopt);

    // Only a failure whose URL is the weather path reads the stored Shanghai record.
    data().downloadFailed_response_error(&weatherRequest, nullptr, nullptr);
    EXPECT_EQ(data().city.get(), "上海");
}

}  // namespace
