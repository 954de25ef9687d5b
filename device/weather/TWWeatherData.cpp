/*
 * Fetches the weather record for the phone's position, keeps the latest one in a property-list
 * file and turns it into the model's observable texts. A refresh through showWeatherInfo() may
 * first replay the stored record through bendi(); then wangluo() sends the request, whose
 * callbacks reach handleWeatherReply() or handleWeatherFailure() through a weak pointer. A new
 * publication is written to the file and applied, the same publication is only applied again, and
 * a reply that is not a success falls back to bendi(). The paths that set airLevel do so after
 * updataWatherDateWithDic(), because airLevel is read from the `quality` it assigns.
 */
#include "device/weather/TWWeatherData.h"

#include <array>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <utility>

#include "app/Localization.h"
#include "app/net/NBRequest.h"
#include "app/net/TWNetWork.h"
#include "app/store/NBUserModel.h"
#include "app/store/Tools.h"
#include "app/store/userMapLoactionModel.h"
#include "kit/core/Clock.h"
#include "kit/core/Log.h"
#include "kit/core/Timer.h"
#include "kit/store/PropertyList.h"

namespace {

// The level keys of the strings table, by index ("0" to "5").
constexpr std::array<const char*, 6> kLevelKeys = {"Optimal",         "Good",
                                                   "LightPollution",  "ModeratePollution",
                                                   "SeverePollution", "SeriousPollution"};

// The city texts for which the US-embassy figure is preferred.
constexpr std::array<std::string_view, 16> kBeijingNames = {
    "北京", "北京市", "朝阳", "海淀", "西城", "石景山", "房山", "东城",
    "通州", "大兴", "丰台", "昌平", "平谷", "顺义", "怀柔", "门头沟"};

// Written into `city` after the embassy figure is used, so a district name such as "海淀" is shown
// as the city.
constexpr const char* kBeijingCity = "北京";
// Sent as the cid while no position is known.
constexpr const char* kDefaultCityKey = "beijing";

// A value read as a boolean the way the platform reads a timer's user info: booleans and
// numbers by their value; a text is true when, after blanks and an optional sign and leading
// zeros, it starts with Y, y, T, t or a digit 1-9 ("YES" true, "NO" false); anything else false.
bool boolValue(const kit::Value& value) {
    if (value.is_boolean()) return value.get<bool>();
    // Any non-zero number is true, so 0.5 reads as true and 0 as false.
    if (value.is_number()) return kit::doubleValue(value) != 0;
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    // A text of only blanks, a sign and zeros, such as "  -000", or the empty text, reads as
    // false.
    if (i == text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// The value of `key` as a "%@" format writes it ("(null)" when missing).
std::string textOf(const kit::Value& record, std::string_view key) {
    return kit::describeKey(record, key);
}

// A record's last-update time in milliseconds: 0 when missing or null.
long long lastUpdateOf(const kit::Value& record) {
    const kit::Value* value = kit::lookup(record, "nubrisaLastUpdate");
    return value ? kit::longLongValue(*value) : 0;
}

// A missing "message" is written as "(null)" and so never counts as a success.
bool isSuccess(const kit::Value& reply) { return textOf(reply, "message") == "1"; }

// A null, an array or an empty dictionary is rejected before anything is applied.
bool isNonEmptyDictionary(const kit::Value& value) { return value.is_object() && !value.empty(); }

}  // namespace

TWWeatherData& TWWeatherData::sharedWeatherData() {
    // Never destroyed: replies and timers may reach it at any time until the process ends.
    static TWWeatherData* instance = new TWWeatherData();
    return *instance;
}

// The table is rebuilt on each call and matched exactly, case included; the pointers it hands out
// are members of the never-destroyed shared instance, so observers may keep them.
TWWeatherData::Property* TWWeatherData::property(std::string_view key) {
    const std::pair<std::string_view, Property*> properties[] = {
        {"city", &city},
        {"aqi", &aqi},
        {"quality", &quality},
        {"time", &time},
        {"pm10", &pm10},
        {"pm25", &pm25},
        {"no2", &no2},
        {"so2", &so2},
        {"o3", &o3},
        {"co", &co},
        {"temp", &temp},
        {"weather", &weather},
        {"wind", &wind},
        {"humidity", &humidity},
        {"nubrisaParticlePm03", &nubrisaParticlePm03},
        {"nubrisaParticlePm25", &nubrisaParticlePm25},
        {"airLevel", &airLevel},
    };
    for (const auto& [name, found] : properties) {
        if (name == key) return found;
    }
    return nullptr;
}

// ---- Refresh ---------------------------------------------------------------------------------

void TWWeatherData::showWeatherInfo(const kit::Timer& timer) {
    // The stored record is applied before the request is sent, so its texts are in place until a
    // reply arrives.
    if (!boolValue(timer.userInfo())) bendi();
    wangluo();
}

void TWWeatherData::showWeatherInfo(const kit::Value& sender) {
    if (sender.is_number() || sender.is_boolean()) wangluo();
}

std::string TWWeatherData::requestCid() {
    const auto& position = userMapLoactionModel::sharedInstance();
    // Without a position the request names the default city, and isAtBeijing() is false as well,
    // so the embassy figure is then never used.
    if (!position.isUserLocationPoint()) return kDefaultCityKey;
    const kit::Coordinate point = position.userLocationPoint();
    char text[64];
    // Two decimals each, rounded: 39.9042 and 116.4074 give "39.90:116.41".
    std::snprintf(text, sizeof text, "%.2f:%.2f", point.latitude, point.longitude);
    return text;
}

void TWWeatherData::wangluo() {
    // Making the position model starts position updates the first time.
    const std::string cid = requestCid();
    // A user without an id is sent as the literal "(null)", the way the model writes missing
    // values.
    const auto& userId = NBUserModel::sharedInstance().userIDString();
    const std::string request = NBRequest::text(
        "weatherAction", "getWeatherInfo", {{"cid", cid}, {"userId", userId.value_or("(null)")}});

    // The callbacks keep only a weak pointer and do nothing once it no longer locks.
    auto weak = weakFactory_.getWeakPtr();
    TWNetWork::sharedInstance().downLoadForURL_showData_failData(
        request,
        [weak](const kit::Value& json) {
            if (auto self = weak.lock()) {
                self->handleWeatherReply(json);
                // The count rises only after the reply has been handled, so observers told during
                // handling still see the old count.
                ++self->answeredRequests_;
            }
        },
        [weak](const kit::HttpError& error) {
            if (auto self = weak.lock()) {
                // The address of the delivered error is never null, so every failure of this
                // request ends in bendi().
                self->handleWeatherFailure(&error);
                ++self->answeredRequests_;
            }
        });
}

void TWWeatherData::handleWeatherReply(const kit::Value& reply) {
    // A reply that is not a success carries no weather: keep the stored record and show it
    // again, as for a failed request.
    if (!isSuccess(reply)) {
        kit::log("天气请求失败: message " + textOf(reply, "message"));
        bendi();
        return;
    }

    // Read before anything is written, so the comparison below is against the previously stored
    // publication.
    const std::optional<kit::Value> cached = readCachedRecord();
    const kit::Value* list = kit::lookup(reply, "list");
    // A reply {"message":"1","list":[{...}]} yields the first element of "list"; a reply without a
    // non-empty array is itself the record.
    const kit::Value& record =
        list && list->is_array() && !list->empty() ? list->front() : reply;
    // Nothing is applied or stored for an empty or non-dictionary record.
    if (!isNonEmptyDictionary(record)) return;

    // With no stored file both sides can be 0: a first reply without "nubrisaLastUpdate" is then
    // applied but not stored.
    const long long cachedLastUpdate = cached ? lastUpdateOf(*cached) : 0;
    if (lastUpdateOf(record) == cachedLastUpdate) {
        // The same publication as the stored one: shown again, not stored again.
        updataWatherDateWithDic(record);
        const kit::Value* storedTime = cached ? kit::lookup(*cached, "nubrisaLastUpdate") : nullptr;
        // `time` ends as the stored publication's time, replacing an embassy publish time set
        // during the apply; a stored record without the key passes none, which keeps `time`.
        updataWatherUpdateTimeWith(storedTime ? Text(kit::describe(*storedTime)) : std::nullopt);
        return;
    }

    // A failed write is only logged inside writeCachedRecord(); the record is applied either way.
    writeCachedRecord(record);
    updataWatherDateWithDic(record);
    // Derived after the apply because it reads the `quality` just assigned.
    airLevel.set(aqiLevelWithQuality(quality.get()));
}

void TWWeatherData::handleWeatherFailure(const kit::HttpError* error) {
    if (error) bendi();
}

void TWWeatherData::bendi() {
    const std::optional<kit::Value> record = readCachedRecord();
    // An empty dictionary counts as no record.
    if (!record || record->empty()) return;
    if (!isSuccess(*record)) return;

    updataWatherDateWithDic(*record);

    const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                              kit::Clock::now().time_since_epoch())
                              .count();
    // The stored time is in milliseconds and now is in seconds: now 20000 s and a stored 5000000
    // ms give an age of 15000 s, at least 14400, so the delegate is told. A record without the key
    // has time 0 and always counts as out of date.
    const long long age = now - lastUpdateOf(*record) / 1000;
    if (age >= kOutdatedAgeSeconds) {
        // A delegate that is gone is skipped; the record has been applied either way.
        if (auto delegate = delegate_.lock()) delegate->changeTime();
    }

    airLevel.set(aqiLevelWithQuality(quality.get()));
}

// ---- Applying a record -----------------------------------------------------------------------

void TWWeatherData::updataWatherDateWithDic(const kit::Value& record) {
    // Set first so the Beijing test below sees this record's city name.
    city.set(textOf(record, "nubrisaCityName"));

    const kit::Value* embassyAqi = kit::lookup(record, "nubrisaUSEmbassyAQI");
    const kit::Value* localAqi = kit::lookup(record, "nubrisaAQI");
    // intValue must be positive, so an embassy AQI of 0 falls through to the local figure.
    if (isAtBeijing(city.get()) && embassyAqi && kit::intValue(*embassyAqi) > 0) {
        aqi.set(kit::describe(*embassyAqi));
        // Quality is derived from the embassy number, not read from the record: an embassy AQI of
        // 120 gives the localised "LightPollution".
        quality.set(nubrisaQualityLevel(aqi.get().value_or("")));
        updataWatherUpdateTimeWith(textOf(record, "nubrisaUSEmbassyAQIPublishTime"));
        city.set(kBeijingCity);
    } else if (localAqi && kit::intValue(*localAqi) > 0) {
        aqi.set(kit::describe(*localAqi));
        quality.set(textOf(record, "nubrisaQuality"));
        updataWatherUpdateTimeWith(textOf(record, "nubrisaLastUpdate"));
    }

    // These are always assigned, with "(null)" for a key the record lacks.
    pm10.set(textOf(record, "nubrisaPM10"));
    pm25.set(textOf(record, "nubrisaPM25"));
    no2.set(textOf(record, "nubrisaNO2"));
    so2.set(textOf(record, "nubrisaSO2"));
    o3.set(textOf(record, "nubrisaO3"));
    co.set(textOf(record, "nubrisaCO"));
    temp.set(textOf(record, "nubrisaTemperature"));
    weather.set(textOf(record, "nubrisaWeatherText"));
    wind.set(textOf(record, "nubrisaWindScale"));
    humidity.set(textOf(record, "nubrisaHumidity"));
    nubrisaParticlePm03.set(textOf(record, "nubrisaParticlePm03"));
    nubrisaParticlePm25.set(textOf(record, "nubrisaParticlePm25"));
}

void TWWeatherData::updataWatherUpdateTimeWith(const Text& milliseconds) {
    // leadingLongLong reads the leading number of the text, so the text of a millisecond count
    // converts directly.
    const auto text = milliseconds && !milliseconds->empty()
                          ? publicationTimeText(kit::leadingLongLong(*milliseconds))
                          : std::nullopt;
    // Reassigning the old value still notifies the observers of `time`.
    time.set(text ? text : time.get());
}

std::optional<std::string> TWWeatherData::publicationTimeText(long long milliseconds) {
    // Integer division drops the milliseconds: 90000999 ms gives 90000 s, which is 01:00 UTC and
    // "09:00发布" in a UTC+8 zone.
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return std::nullopt;
    char text[32];
    // tm_hour and tm_min are at most two digits, so the text and its suffix fit in 32 bytes.
    std::snprintf(text, sizeof text, "%02d:%02d发布", local.tm_hour, local.tm_min);
    return std::string(text);
}

TWWeatherData::Text TWWeatherData::aqiLevelWithQuality(const Text& word) {
    if (!word || word->empty()) return std::nullopt;
    for (std::size_t i = 0; i < kLevelKeys.size(); ++i) {
        // The first key whose localised text equals the word gives the index: the localised "Good"
        // gives "1".
        if (NBLocalizedString(kLevelKeys[i]) == *word) return std::to_string(i);
    }
    return std::nullopt;
}

bool TWWeatherData::isAtBeijing(const Text& city) {
    // The embassy figure needs a known position, whatever the city text says.
    if (!userMapLoactionModel::sharedInstance().isUserLocationPoint()) return false;
    if (!city) return false;
    for (std::string_view name : kBeijingNames) {
        // Exact match only: "北京市朝阳区" matches none of the names.
        if (name == *city) return true;
    }
    return false;
}

std::string TWWeatherData::nubrisaQualityLevel(std::string_view aqi) {
    // Bounds are inclusive: 50 gives Optimal, 51 Good, 151 ModeratePollution and 301
    // SeriousPollution.
    const int value = kit::leadingInt(aqi);
    if (value < 0) return {};
    if (value <= 50) return NBLocalizedString(kLevelKeys[0]);
    if (value <= 100) return NBLocalizedString(kLevelKeys[1]);
    if (value <= 150) return NBLocalizedString(kLevelKeys[2]);
    if (value <= 200) return NBLocalizedString(kLevelKeys[3]);
    if (value <= 300) return NBLocalizedString(kLevelKeys[4]);
    return NBLocalizedString(kLevelKeys[5]);
}

// ---- Delegate of the server client -----------------------------------------------------------

void TWWeatherData::downloadSuccessful_response_json(const kit::HttpRequest&,
                                                     const kit::HttpResponse&, const kit::Value&) {}

void TWWeatherData::downloadFailed_response_error(const kit::HttpRequest* request,
                                                  const kit::HttpResponse*,
                                                  const kit::HttpError* error) {
    const bool weatherRequest =
        request && request->url.find("getWeatherInfo") != std::string::npos;
    // A failure with an error reads the stored record back, whatever the request was.
    if (weatherRequest || error) bendi();
}

// ---- The stored record -----------------------------------------------------------------------

std::optional<kit::Value> TWWeatherData::readCachedRecord() {
    const std::string path = Tools::filePath(kCacheFileName);
    // No path means no record, and no read is attempted.
    if (path.empty()) return std::nullopt;
    std::string error;
    std::optional<kit::Value> record = kit::PropertyList::readFile(path, &error);
    // A file that is there but cannot be read as a dictionary is of no use: no record.
    if (!record || !record->is_object()) return std::nullopt;
    return record;
}

bool TWWeatherData::writeCachedRecord(const kit::Value& record) {
    const std::string path = Tools::filePath(kCacheFileName);
    std::string error;
    // An empty path is logged with an empty error text and nothing is written.
    if (path.empty() || !kit::PropertyList::writeFile(record, path, &error)) {
        kit::log("天气缓存写入失败: " + error);
        return false;
    }
    return true;
}

void TWWeatherData::resetForTesting() {
    for (Property* p : {&city, &aqi, &quality, &time, &pm10, &pm25, &no2, &so2, &o3, &co, &temp,
                        &weather, &wind, &humidity, &nubrisaParticlePm03, &nubrisaParticlePm25,
                        &airLevel}) {
        // Each assignment of none is published to the observers like any other.
        p->set(std::nullopt);
    }
    delegate_ = nullptr;
}
