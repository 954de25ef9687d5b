/*
 * Drives the particle-history screen. viewWillAppear sends the history request.
 * downloadSuccessful_response_json keeps the valid records of a matching reply in pmArray, newest
 * first. updataUI then fills the AQI labels from the cached weather file, counts up the four sizes
 * with their in-car estimates and redraws the 24-slot PM0.3 graph. viewDidLoad must run first: it
 * sets up the dots, fonts, placeholders and the fixed x-axis, which is built once from the clock
 * at load.
 */
#include "device/history/ViewController1.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/net/NBRequest.h"
#include "app/net/TWNetWork.h"
#include "app/store/NBUserModel.h"
#include "app/store/Tools.h"
#include "app/store/userMapLoactionModel.h"
#include "device/weather/TWWeatherData.h"
#include "kit/core/Clock.h"
#include "kit/store/PropertyList.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Toast.h"

namespace {

// The four particle sizes of a record, in the order they are shown and estimated.
struct Size {
    const char* key;
    // Member pointers let showCounts reach the outdoor and in-car label of each size in one loop
    // over kSizes.
    std::shared_ptr<kit::CountingLabel> ViewController1::*out;
    std::shared_ptr<kit::CountingLabel> ViewController1::*in;
};
constexpr Size kSizes[] = {
    {"pm03out", &ViewController1::pm03CarOut, &ViewController1::pm03CarIn},
    {"pm05out", &ViewController1::pm05CarOut, &ViewController1::pm05CarIn},
    {"pm10out", &ViewController1::pm10CarOut, &ViewController1::pm10CarIn},
    {"pm25out", &ViewController1::pm25CarOut, &ViewController1::pm25CarIn},
};

// field returns this for a missing key, so its callers always hold a reference to a live value.
const kit::Value kNone;

const kit::Value& field(const kit::Value& record, std::string_view key) {
    const kit::Value* value = kit::lookup(record, key);
    return value ? *value : kNone;
}

// The hour of a time in the local time zone, "HH时".
std::string hourLabel(std::time_t seconds) {
    std::tm local{};
    // If the conversion fails the label is empty rather than a zeroed hour.
    if (!localtime_r(&seconds, &local)) return {};
    char text[16];
    std::snprintf(text, sizeof text, "%02d时", local.tm_hour);
    return text;
}

double nowSeconds() { return kit::toSeconds(kit::Clock::now().time_since_epoch()); }

}  // namespace

ViewController1::ViewController1(kit::Random& random) : random_(random) {}

ViewController1::~ViewController1() = default;

void ViewController1::viewDidLoad() {
    layoutOutlets();
    for (const auto& caption : std::initializer_list<std::shared_ptr<kit::Label>>{
             nubrisaAQItext, nubrisaUSEmbassyAQItext, pmText, carOutText, carInText}) {
        caption->layer()->setCornerRadius(5);
    }

    // Each dot lives inside its image view; showCounts feeds pv the outdoor and pv1 the estimated
    // PM0.3 count.
    pv = std::make_shared<TWRPMView1>(kit::Rect{0, 0, 4, 15});
    pv->setBackgroundColor(kit::Color::clear());
    imageView1->addSubview(pv);
    pv1 = std::make_shared<TWRPMView1>(kit::Rect{0, 0, 4, 15});
    pv1->setBackgroundColor(kit::Color::clear());
    imageView2->addSubview(pv1);

    const kit::Font lcd = kit::Font::named(kLcdFontName, 20);
    for (const auto& label : std::initializer_list<std::shared_ptr<kit::Label>>{
             pm03Label, pm05Label, pm10Label, pm25Label, pm03CarIn, pm05CarIn, pm10CarIn, pm25CarIn,
             pm03CarOut, pm05CarOut, pm10CarOut, pm25CarOut}) {
        label->setFont(lcd);
    }
    for (const auto& label : {pm03CarIn, pm05CarIn, pm10CarIn, pm25CarIn, pm03CarOut, pm05CarOut,
                              pm10CarOut, pm25CarOut, nubrisaAQI, nubrisaUSEmbassyAQI}) {
        // The format serves the count-up; "--" stays until a reply writes a number.
        label->setFormat("%d");
        // Until the first reply.
        label->setText("--");
    }

    lineGraph->loadDefaultTheme();
    lineGraph->themeAttributes[std::string(kYAxisLabelSideMarginsKey)] = 20.0;
    // Assigned as one character: GCC 12 takes the assignment of a literal here for an overlapping
    // copy (-Wrestrict) in the optimised build.
    lineGraph->yAxisSuffix.assign(1, 'K');
    // The hour labels are fixed at load, while drawChart places records against the clock at each
    // redraw.
    buildXAxisValues();
    lineGraph->xAxisValues = xAxisValues_;
    plot1 = std::make_shared<KDPlot>();
}

void ViewController1::buildXAxisValues() {
    // Example: slot 23 is labelled with the hour of now - 3600, slot 1 with that of now - 82800.
    const auto now = static_cast<std::time_t>(std::floor(nowSeconds()));
    xAxisValues_.clear();
    for (int i = 1; i < kSlotCount; ++i) {
        xAxisValues_.emplace_back(std::to_string(i),
                                  hourLabel(now - static_cast<std::time_t>(kSlotCount - i) * 3600));
    }
    xAxisValues_.emplace_back(std::to_string(kSlotCount), "现在");
}

void ViewController1::viewWillAppear(kit::Animated animated) {
    kit::ViewController::viewWillAppear(animated);
    // A dark bar under a light status bar, as every pushed screen shows it.
    if (auto navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, animated);
        navigation->navigationBar()->setBarTintColor(kit::Color::black());
        navigation->navigationBar()->setTintColor(kit::Color::whiteColor());
    }
    kit::Screen::setStatusBarStyle(kit::StatusBarStyle::LightContent);
    loadnetWorkData();
}

void ViewController1::loadnetWorkData() {
    auto& location = userMapLoactionModel::sharedInstance();
    location.startUserLocation();
    auto& client = TWNetWork::sharedInstance();
    // The weak pointer from weakFactory_ lets the client hold the delegate without keeping the
    // screen alive.
    client.setDelegate(weakDelegate());

    const std::string cid = TWWeatherData::requestCid();
    // Without a signed-in user the text "(null)" is sent as userId.
    const std::string userId = NBUserModel::sharedInstance().userIDString().value_or("(null)");
    client.downLoadForURL_showData_failData(
        NBRequest::text("laserParticleCounterAction", "listLaserParticleCounter",
                        {{"cid", cid}, {"userId", userId}}),
        nullptr, nullptr);
}

void ViewController1::downloadSuccessful_response_json(const kit::HttpRequest& request,
                                                       const kit::HttpResponse& response,
                                                       const kit::Value& json) {
    (void)response;
    // The shared client reports every request's reply here, so a URL without kHistoryPath is
    // ignored.
    if (request.url.find(kHistoryPath) == std::string::npos) return;
    if (kit::describeKey(json, "message") != "1") return;
    const kit::Value* list = kit::lookup(json, "list");
    if (!list || !list->is_array()) return;
    // Entries that are not records are left out; a list without any changes nothing.
    std::vector<kit::Value> records;
    for (const auto& entry : *list) {
        if (entry.is_object()) records.push_back(entry);
    }
    if (records.empty()) return;
    // Newest publication time first, so updataUI can take front(); stable_sort keeps the server's
    // order among equal times.
    std::stable_sort(records.begin(), records.end(), [](const kit::Value& a, const kit::Value& b) {
        return kit::intValue(field(a, "aqiEpaPublicTime")) >
               kit::intValue(field(b, "aqiEpaPublicTime"));
    });
    // The previous history is replaced whole, never merged.
    pmArray = std::move(records);
    updataUI();
}

void ViewController1::downloadFailed_response_error(const kit::HttpRequest* request,
                                                    const kit::HttpResponse* response,
                                                    const kit::HttpError* error) {
    (void)response;
    (void)error;
    // A null or foreign request is not this screen's failure, so no toast.
    if (!request || request->url.find(kHistoryPath) == std::string::npos) return;
    kit::Toast::show(view(), "网络连接错误");
}

void ViewController1::updataUI() {
    // A reply that arrives before the view is loaded stays in pmArray undrawn.
    if (pmArray.empty() || !isViewLoaded()) return;
    const kit::Value& newest = pmArray.front();
    // Counts and chart are drawn even when showCachedWeather returns early and leaves the AQI
    // labels as they were.
    showCachedWeather(newest);
    showCounts(newest);
    drawChart();
}

void ViewController1::showCachedWeather(const kit::Value& newest) {
    const auto cache = kit::PropertyList::readFile(Tools::filePath("weatherData.plist"));
    if (!cache || !cache->is_object() || cache->empty() ||
        kit::describeKey(*cache, "message") != "1") {
        return;
    }
    nubrisaAQI->setText(kit::describeKey(newest, "aqiEpa"));
    nubrisaUSEmbassyAQI->setText(kit::describeKey(newest, "aqiUse"));

    auto& weather = TWWeatherData::sharedWeatherData();
    const auto& modelAqi = weather.aqi.get();
    // The shared weather model is asked to show its info only when the shown AQI is at least 1 and
    // the model's AQI text differs from either shown index.
    if (kit::leadingInt(nubrisaAQI->text()) >= 1 &&
        (modelAqi != nubrisaAQI->text() || modelAqi != nubrisaUSEmbassyAQI->text())) {
        weather.showWeatherInfo(kit::Value(true));
    }

    nubrisaAQIStr->setText(TWWeatherData::nubrisaQualityLevel(nubrisaAQI->text()));
    nubrisaUSEmbassyAQIStr->setText(
        TWWeatherData::nubrisaQualityLevel(nubrisaUSEmbassyAQI->text()));
    nubrisaAQITime->setText(publicationTime(field(*cache, "nubrisaLastUpdate")));
    nubrisaUSEmbassyAQITime->setText(
        publicationTime(field(*cache, "nubrisaUSEmbassyAQIPublishTime")));
}

void ViewController1::showCounts(const kit::Value& newest) {
    std::vector<long long> estimates;
    for (const auto& size : kSizes) {
        const kit::Value& count = field(newest, size.key);
        (this->*size.out)->countFromZeroTo(kit::floatValue(count));
        // The outdoor label counts to the float value, the estimate uses the integer; estimates
        // are drawn in kSizes order, so a fixed random source gives the same four numbers.
        estimates.push_back(inCarEstimate(kit::intValue(count), random_));
        (this->*size.in)->countFromZeroTo(static_cast<double>(estimates.back()));
    }
    // The dots place the PM0.3 counts, the first size.
    pv->setInfo(kit::describeKey(newest, "pm03out"));
    pv1->setInfo(std::to_string(estimates.front()));
}

void ViewController1::drawChart() {
    std::vector<std::string> labels;
    std::vector<KDPlot::Entry> values;
    // Every slot starts at 0 labelled with its number, so hours without a record plot as 0.
    for (int k = 1; k <= kSlotCount; ++k) {
        labels.push_back(std::to_string(k));
        values.emplace_back(k, 0);
    }
    const double now = nowSeconds();
    int largest = 0;
    for (const auto& record : pmArray) {
        const kit::Value& count = field(record, "pm03out");
        const int value = kit::intValue(count);
        // largest covers every record, also those too old for a slot, so the scale may sit above
        // every plotted point.
        largest = std::max(largest, value);
        const auto slot = slotForCreateTime(kit::longLongValue(field(record, "createTime")), now);
        if (!slot) continue;
        // When two records share a slot, the later one in pmArray overwrites the earlier.
        values[static_cast<std::size_t>(*slot - 1)] = {*slot, value};
        labels[static_cast<std::size_t>(*slot - 1)] = kit::describeKey(record, "pm03out");
    }

    // Example: a largest count of 250 gives the top label 260; no count of 100 or more gives 1000.
    const long long scale = maxIntCaluer(largest);
    if (auto label = pm03MaxNumberLable.lock()) label->setText(std::to_string(scale));
    lineGraph->yAxisRange = static_cast<double>(yAxisRangeForScale(scale));

    plot1->plottingValues = std::move(values);
    plot1->plottingPointsLabels = std::move(labels);
    plot1->loadDefaultTheme();
    // The plot is attached once; later redraws change plot1's data in place and re-run
    // setupTheView.
    if (!plotAdded_) {
        lineGraph->addPlot(plot1);
        plotAdded_ = true;
    }
    lineGraph->setupTheView();
}

long long ViewController1::maxIntCaluer(int count) {
    if (count < 100) return 1000;
    const std::string digits = std::to_string(count);
    // count >= 100 means at least three digits, so digits[1] exists. Example: 250 gives 25 + 1 =
    // 26, then one more digit makes 260.
    long long scale = (digits[0] - '0') * 10 + (digits[1] - '0') + 1;
    for (std::size_t i = 2; i < digits.size(); ++i) scale *= 10;
    return scale;
}

long long ViewController1::yAxisRangeForScale(long long scale) {
    return static_cast<long long>(static_cast<double>(scale) * 1.15);
}

std::optional<int> ViewController1::slotForCreateTime(long long createTime, double now) {
    // Example: an age of 5400 s gives 1.5, cut to 1, slot 23; an age of -1800 s cuts to -0, which
    // passes the test, so slot 24.
    const double age = now - static_cast<double>(createTime / 1000);
    const double hours = std::trunc(age / 3600);
    // The negated form also rejects a NaN age.
    if (!(hours >= 0 && hours <= kSlotCount - 1)) return std::nullopt;
    return kSlotCount - static_cast<int>(hours);
}

long long ViewController1::inCarEstimate(long long count, kit::Random& random) {
    // A count below 0 is no count: it gives no estimate above 0.
    if (count <= 0) return 0;
    // Example: 1234 gives spread 12, so the estimate is 123 plus 0 to 11; a count of 1 to 99
    // returns count / 10 without a draw.
    const long long spread = count / 100;
    if (spread <= 0) return count / 10;
    return count / 10 +
           static_cast<long long>(random.nextUInt32() % static_cast<unsigned long long>(spread));
}

std::string ViewController1::publicationTime(const kit::Value& milliseconds) {
    // When no time text can be made the label is set empty.
    return TWWeatherData::publicationTimeText(kit::longLongValue(milliseconds)).value_or("");
}

void ViewController1::backButtonActive() {
    // Without a navigation controller the back button does nothing.
    if (auto navigation = navigationController()) navigation->popViewController(kit::Animated::Yes);
}
