#pragma once
// The particle-count history screen: the outdoor particle counts of the last 24 hours that the
// maker's server keeps for the phone's position (or for Beijing), the newest record's counts
// with in-car estimates derived from them, its two air-quality indices with their level words,
// the publication times of the cached outdoor weather, two slider dots that place the outdoor
// and the estimated in-car PM0.3 count on a track, and a scrolling graph of the PM0.3 count of
// each hour.
//
// It asks for the history each time it is about to appear; each successful reply with at least
// one record redraws everything, anything else leaves the screen as it is (a failure shows the
// toast "网络连接错误"). It is the server client's delegate for its own request and ignores the
// replies of any other.
//
// The in-car estimates take their spread from a random source given at creation (the shared
// one by default), so tests can fix it.
//
// Sources: ViewController1.cpp (requests, replies and figures), ViewController1+Layout.cpp (the
// outlets). Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/net/NetWorkDelegate.h"
#include "device/history/KDLineGraphView.h"
#include "device/history/KDPlot.h"
#include "device/history/TWRPMView1.h"
#include "device/weather/CustomView.h"
#include "kit/core/Random.h"
#include "kit/core/Value.h"
#include "kit/core/WeakPtr.h"
#include "kit/ui/CountingLabel.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"

class ViewController1 : public kit::ViewController, public NetWorkDelegate {
public:
    // The history request's path; replies whose request holds it are this screen's.
    static constexpr std::string_view kHistoryPath =
        "/nubrisa/laserParticleCounterAction/listLaserParticleCounter";
    static constexpr int kSlotCount = 24;
    static constexpr std::string_view kLcdFontName = "DB LCD Temp";

    explicit ViewController1(kit::Random& random = kit::Random::shared());
    ~ViewController1() override;

    void viewDidLoad() override;
    void viewWillAppear(kit::Animated animated) override;

    // Sends the history request for the phone's position, or for Beijing without one.
    void loadnetWorkData();

    // NetWorkDelegate: only replies to the history request are looked at.
    void downloadSuccessful_response_json(const kit::HttpRequest& request,
                                          const kit::HttpResponse& response,
                                          const kit::Value& json) override;
    void downloadFailed_response_error(const kit::HttpRequest* request,
                                       const kit::HttpResponse* response,
                                       const kit::HttpError* error) override;

    // Fills the screen from pmArray (newest record first) and the cached outdoor weather.
    void updataUI();

    // The graph's scale for the largest count: below 100 (negative counts included) 1000;
    // otherwise the first two digits plus one, followed by a zero for every further digit
    // (1234 gives 1300, 99999 gives 100000).
    static long long maxIntCaluer(int count);
    // The y-axis range of a scale: scale x 1.15, cut toward zero.
    static long long yAxisRangeForScale(long long scale);
    // The graph slot (1 to 24, 24 being the current hour) of a record created at `createTime`
    // (milliseconds since 1970) seen at `nowSeconds` (seconds since 1970); none for a record
    // 24 hours old or older, or an hour or more in the future.
    static std::optional<int> slotForCreateTime(long long createTime, double nowSeconds);
    // The in-car estimate of an outdoor count: count / 10 plus a spread drawn from `random`
    // below count / 100 (no spread, and nothing drawn, when count / 100 is 0); 0 for a count
    // below 0.
    static long long inCarEstimate(long long count, kit::Random& random);
    // "HH:mm发布" in the local time zone of a time in milliseconds (a number or a text).
    static std::string publicationTime(const kit::Value& milliseconds);

    // Pops the screen from its navigation controller (the back button).
    void backButtonActive();

    // --- Outlets (built by layoutOutlets) ---
    std::shared_ptr<KDLineGraphView> lineGraph;
    std::shared_ptr<KDPlot> plot1;
    std::shared_ptr<TWRPMView1> pv;
    std::shared_ptr<TWRPMView1> pv1;
    std::shared_ptr<kit::ImageView> imageView1;
    std::shared_ptr<kit::ImageView> imageView2;
    std::shared_ptr<kit::CountingLabel> pm03CarOut;
    std::shared_ptr<kit::CountingLabel> pm05CarOut;
    std::shared_ptr<kit::CountingLabel> pm10CarOut;
    std::shared_ptr<kit::CountingLabel> pm25CarOut;
    std::shared_ptr<kit::CountingLabel> pm03CarIn;
    std::shared_ptr<kit::CountingLabel> pm05CarIn;
    std::shared_ptr<kit::CountingLabel> pm10CarIn;
    std::shared_ptr<kit::CountingLabel> pm25CarIn;
    std::shared_ptr<kit::Label> pm03Label;
    std::shared_ptr<kit::Label> pm05Label;
    std::shared_ptr<kit::Label> pm10Label;
    std::shared_ptr<kit::Label> pm25Label;
    std::shared_ptr<kit::CountingLabel> nubrisaAQI;
    std::shared_ptr<kit::CountingLabel> nubrisaUSEmbassyAQI;
    std::shared_ptr<kit::CountingLabel> nubrisaAQIStr;
    std::shared_ptr<kit::CountingLabel> nubrisaUSEmbassyAQIStr;
    std::shared_ptr<kit::CountingLabel> nubrisaAQITime;
    std::shared_ptr<kit::CountingLabel> nubrisaUSEmbassyAQITime;
    std::shared_ptr<kit::CountingLabel> nubrisaAQItext;
    std::shared_ptr<kit::CountingLabel> nubrisaUSEmbassyAQItext;
    std::shared_ptr<kit::Label> pmText;
    std::shared_ptr<kit::Label> carInText;
    std::shared_ptr<kit::Label> carOutText;
    std::weak_ptr<kit::Label> pm03MaxNumberLable;
    std::shared_ptr<kit::View> pm03view;
    std::shared_ptr<CustomView> roundView;

    // The records of the last successful reply, newest first.
    std::vector<kit::Value> pmArray;

    // The graph's x-axis entries, made at load: "1" to "23" with the hour of each ("HH时"),
    // then "24" with "现在".
    const std::vector<std::pair<kit::Value, kit::Value>>& xAxisValues() const {
        return xAxisValues_;
    }

    kit::WeakPtr<NetWorkDelegate> weakDelegate() { return weakFactory_.getWeakPtr(); }

private:
    void layoutOutlets();
    void buildXAxisValues();
    // The first part of updataUI: the indices, level words and times from the cached weather.
    void showCachedWeather(const kit::Value& newest);
    void showCounts(const kit::Value& newest);
    void drawChart();

    kit::Random& random_;
    std::vector<std::pair<kit::Value, kit::Value>> xAxisValues_;
    bool plotAdded_ = false;
    // Last member: weak pointers handed out die before the members they could reach.
    kit::WeakPtrFactory<ViewController1> weakFactory_{this};
};
