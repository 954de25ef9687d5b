#pragma once
// The one model of the outdoor air quality and weather. Main thread only.
//
// It asks the maker's server for the weather record of the phone's position (or of the default
// city "beijing" while no position is known), keeps the last record it stored in
// "weatherData.plist" in the documents folder, turns the record into texts and publishes every
// assignment through its observable properties (key-value observation: the gauge, the weather
// panel and the dashboard observe them by name, see property()).
//
// Applying a record assigns, in this order: city; then, for a Beijing name with a known position
// and a positive US-embassy AQI, aqi, quality, time and city ("北京") again, or else, for a
// positive "nubrisaAQI", aqi, quality and time; then pm10, pm25, no2, so2, o3, co, temp, weather,
// wind, humidity, nubrisaParticlePm03 and nubrisaParticlePm25. The weather panel places each text
// of its top row after the one assigned before it, so this order is part of the contract.
//
// Every property is none until a record sets it; a value missing from a record is written as
// "(null)", as a "%@" format writes it.
//
// A reply that is not a success (its "message" is not "1") is handled like a failed request:
// the stored record is applied again, and neither the file nor the figures take anything from
// the reply. A damaged file counts as no file.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/net/NetWorkDelegate.h"
#include "kit/core/Observable.h"
#include "kit/core/Value.h"
#include "kit/core/WeakPtr.h"
#include "kit/net/HttpClient.h"

namespace kit {
class Timer;
}

// Told when the stored record is read back and found four hours old or older.
class TimeChangeDelegate {
public:
    virtual ~TimeChangeDelegate() = default;
    virtual void changeTime() = 0;
};

class TWWeatherData : public NetWorkDelegate {
public:
    using Text = std::optional<std::string>;
    using Property = kit::Observable<Text>;

    // Age from which the stored record counts as out of date, in seconds.
    static constexpr long long kOutdatedAgeSeconds = 14400;
    // The file of the stored record, in the documents folder.
    static constexpr std::string_view kCacheFileName = "weatherData.plist";

    static TWWeatherData& sharedWeatherData();

    // The observable properties; the key names are the property names.
    Property city;
    Property aqi;
    Property quality;
    Property time;
    Property pm10;
    Property pm25;
    Property no2;
    Property so2;
    Property o3;
    Property co;
    Property temp;
    Property weather;
    Property wind;
    Property humidity;
    // Outdoor particle counts as the server gives them; the in-car estimates start from these.
    Property nubrisaParticlePm03;
    Property nubrisaParticlePm25;
    // "0" to "5": the index of `quality` among the six level words; none when it is none of them.
    Property airLevel;

    // The property of a key name, or nullptr for a name that is none of them.
    Property* property(std::string_view key);

    kit::WeakPtr<TimeChangeDelegate> delegate() const { return delegate_; }
    void setDelegate(kit::WeakPtr<TimeChangeDelegate> delegate) { delegate_ = std::move(delegate); }

    // The refresh entry, meant as a timer's handler. A timer whose user info reads as false
    // (the text "NO") reads the stored record first, then asks the server; one whose user info
    // reads as true ("YES") only asks the server.
    void showWeatherInfo(const kit::Timer& timer);
    // Any other sender: a number (a boolean included) only asks the server, whatever its value;
    // anything else (a text, null) does nothing.
    void showWeatherInfo(const kit::Value& sender);

    // Reads the stored record back: applies it when it is a success record, tells the delegate
    // when it is out of date and sets `airLevel`. No file, an empty or damaged one, or a record
    // whose "message" is not "1" changes nothing.
    void bendi();
    // Asks the server for the weather of the phone's position or of "beijing". While the
    // network is not reachable nothing is sent and nothing changes.
    void wangluo();

    // Assigns the properties from `record` (see the order above).
    void updataWatherDateWithDic(const kit::Value& record);
    // Sets `time` to "HH:mm发布" (local time) of a milliseconds text; none or an empty text
    // assigns `time` its own value again.
    void updataWatherUpdateTimeWith(const Text& milliseconds);
    // "HH:mm发布" of an instant in milliseconds since 1970, in the phone's time zone; none when
    // the instant cannot be placed in it. The history screen writes its times the same way.
    static std::optional<std::string> publicationTimeText(long long milliseconds);
    // The place a request asks about: "lat:lon" with two decimals each when the phone's position
    // is known, else the default city "beijing". The history screen asks the same way.
    static std::string requestCid();
    // The index text "0" to "5" of a level word (the localised texts of the six level keys,
    // compared exactly); none for any other text.
    static Text aqiLevelWithQuality(const Text& word);
    // Whether the US-embassy figure applies: a position is known and `city` is one of the
    // sixteen Beijing names.
    static bool isAtBeijing(const Text& city);
    // The localised level word of an AQI text (its leading integer): 0-50 "Optimal", to 100
    // "Good", to 150 "LightPollution", to 200 "ModeratePollution", to 300 "SeverePollution",
    // above "SeriousPollution"; below 0 the empty text.
    static std::string nubrisaQualityLevel(std::string_view aqi);

    // NetWorkDelegate: the model's own requests carry callbacks, so these act only if the model
    // were made the client's delegate. A failure of a weather request (or any failure with an
    // error) reads the stored record back.
    void downloadSuccessful_response_json(const kit::HttpRequest& request,
                                          const kit::HttpResponse& response,
                                          const kit::Value& json) override;
    void downloadFailed_response_error(const kit::HttpRequest* request,
                                       const kit::HttpResponse* response,
                                       const kit::HttpError* error) override;

    // The server's reply and failure, as the requests of wangluo() deliver them.
    void handleWeatherReply(const kit::Value& reply);
    void handleWeatherFailure(const kit::HttpError* error);

    // How many of the model's requests have been answered so far (a reply or a failure).
    std::size_t answeredRequests() const { return answeredRequests_; }

    // For tests: every property back to none (observers are told) and no delegate.
    void resetForTesting();

private:
    TWWeatherData() = default;

    // The stored record, or none when there is no file or it cannot be read as a dictionary.
    static std::optional<kit::Value> readCachedRecord();
    static bool writeCachedRecord(const kit::Value& record);

    kit::WeakPtr<TimeChangeDelegate> delegate_;
    std::size_t answeredRequests_ = 0;
    kit::WeakPtrFactory<TWWeatherData> weakFactory_{this};
};
