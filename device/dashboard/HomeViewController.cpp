#include "device/dashboard/HomeViewController.h"

#include "app/Localization.h"
#include "app/store/Tools.h"
#include "kit/ui/Font.h"
#include "kit/ui/Layer.h"

namespace {

// The device part of the screen, on a 320 x 568 screen: the vehicle and its settings at the
// top, then the in-car ring with its captions, the level word and the operating texts, then
// the two in-car particle counts.
constexpr double kScreenWidth = 320;
constexpr double kMargin = 20;
constexpr double kContentWidth = kScreenWidth - 2 * kMargin;

// The ring: two vertical meters side by side, each showing one half of a disc of this radius.
constexpr double kRingRadius = 60;
constexpr kit::Rect kRingFrame{96, 140, 128, 120};
constexpr kit::Rect kPm25MeterFrame{4, 0, 60, 120};
constexpr kit::Rect kCo2MeterFrame{64, 0, 60, 120};
// An arc from angle 0 to angle 180 (radians, so many turns) closes to a full circle; the
// meter's bounds cut it to the half on the meter's side.
constexpr double kMaskArcEnd = 180;

std::shared_ptr<kit::Label> makeLabel(const kit::Rect& frame, double pointSize,
                                      kit::Color color = kit::Color::whiteColor()) {
    auto label = std::make_shared<kit::Label>(frame);
    label->setFont(kit::Font::systemFont(pointSize));
    label->setTextColor(color);
    label->setTextAlignment(kit::TextAlignment::Center);
    label->setBackgroundColor(kit::Color::clear());
    return label;
}

std::shared_ptr<kit::CountingLabel> makeCountingLabel(const kit::Rect& frame) {
    auto label = std::make_shared<kit::CountingLabel>(frame);
    label->setFont(kit::Font::boldSystemFont(24));
    label->setTextColor(kit::Color::whiteColor());
    label->setTextAlignment(kit::TextAlignment::Center);
    label->setBackgroundColor(kit::Color::clear());
    return label;
}

// A half-disc mask for a meter: the disc is centred on `centre`, in the meter's coordinates.
std::shared_ptr<kit::ShapeLayer> halfDiscMask(const kit::Rect& meterBounds, kit::Point centre) {
    kit::Path path;
    path.addArc(centre, kRingRadius, 0, kMaskArcEnd, kit::ArcDirection::Clockwise);
    auto mask = kit::ShapeLayer::create();
    mask->setFrame(meterBounds);
    mask->setPath(std::move(path));
    mask->setFillColor(kit::Color::black());
    return mask;
}

std::shared_ptr<kit::MeterView> makeMeter(const kit::Rect& frame, kit::Point maskCentre) {
    auto meter = std::make_shared<kit::MeterView>(frame, kit::MeterKind::Vertical);
    meter->setTrackColor(kit::Color::white(1, 0.12));
    meter->layer()->setMask(halfDiscMask(meter->bounds(), maskCentre));
    return meter;
}

}  // namespace

HomeViewController::HomeViewController() = default;

HomeViewController::~HomeViewController() {
    auto& center = kit::NotificationCenter::defaultCenter();
    for (auto& token : observers_) center.removeObserver(token);
    for (auto* slot : {&timersys, &pmcTimer, &timer, &timerAQI, &timerGetAqi, &timeTemp}) {
        if (*slot) (*slot)->invalidate();
    }
}

void HomeViewController::viewDidLoad() {
    layoutDeviceOutlets();
    createPmLable(true);
    createLocalNotification();
    receiveNotification();
    createBLETransfer();
    setUpSync();
}

void HomeViewController::layoutDeviceOutlets() {
    const auto& root = view();
    root->setBackgroundColor(Tools::getColor("1e2634"));

    carNumberBtn = std::make_shared<kit::Button>(kit::Rect{70, 26, 180, 32});
    carNumberBtn->titleLabel()->setFont(kit::Font::boldSystemFont(18));
    carNumberBtn->setTitleColor(Tools::getColor("a6a6a6"));
    root->addSubview(carNumberBtn);

    userModelabel = makeLabel({kMargin, 62, kContentWidth, 18}, 13, Tools::getColor("a6a6a6"));
    root->addSubview(userModelabel);
    carModeAndPeoples = makeLabel({kMargin, 82, kContentWidth, 18}, 13);
    root->addSubview(carModeAndPeoples);

    carInLabel = makeLabel({kMargin, 110, kContentWidth, 22}, 16);
    carInLabel->setText(NBLocalizedString("In-carAirQuality"));
    root->addSubview(carInLabel);

    auto ring = std::make_shared<kit::View>(kRingFrame);
    ring->setBackgroundColor(kit::Color::clear());
    // The PM2.5 half is the left one: its disc is centred on the meter's right edge; the CO2
    // half's on its left edge.
    fiveStarsShapePM25 = makeMeter(kPm25MeterFrame, {kPm25MeterFrame.size.width, kRingRadius});
    fiveStarsShapeCO2 = makeMeter(kCo2MeterFrame, {0, kRingRadius});
    fiveStarsShapeCO2->setFillColor(kit::Color::rgba(39.0 / 255, 207.0 / 255, 1, 1));
    fiveStarsShapeCO2->setProgress(0, kit::Animated::No);
    ring->addSubview(fiveStarsShapePM25);
    ring->addSubview(fiveStarsShapeCO2);
    root->addSubview(ring);

    const double captionY = kRingFrame.origin.y + kRingFrame.size.height + 2;
    pm25Lable = makeLabel({kRingFrame.origin.x, captionY, 64, 18}, 12);
    co2lable = makeLabel({kRingFrame.origin.x + 64, captionY, 64, 18}, 12);
    root->addSubview(pm25Lable);
    root->addSubview(co2lable);

    carIn = makeLabel({kMargin, 284, kContentWidth, 30}, 22);
    carIn->setFont(kit::Font::boldSystemFont(22));
    carIn->setText(NBLocalizedString("TemporarilyNoData"));
    root->addSubview(carIn);
    carInModel = makeLabel({kMargin, 316, kContentWidth, 18}, 13);
    carInModel->setText(NBLocalizedString("CarFromStandbyMode"));
    root->addSubview(carInModel);
    carInSecond = makeLabel({kMargin, 334, kContentWidth, 18}, 13);
    root->addSubview(carInSecond);

    const double column = kContentWidth / 2;
    carInPm03TitleLable = makeLabel({kMargin, 362, column, 18}, 13, Tools::getColor("a6a6a6"));
    carInPm03TitleLable->setText("PM0.3");
    carInPm25TitleLable =
        makeLabel({kMargin + column, 362, column, 18}, 13, Tools::getColor("a6a6a6"));
    carInPm25TitleLable->setText("PM2.5");
    carInPm03Lable = makeCountingLabel({kMargin, 380, column, 32});
    carInPM25Lable = makeCountingLabel({kMargin + column, 380, column, 32});
    root->addSubview(carInPm03TitleLable);
    root->addSubview(carInPm25TitleLable);
    root->addSubview(carInPm03Lable);
    root->addSubview(carInPM25Lable);
}

void HomeViewController::createPmLable(bool resetOutdoorHeadings) {
    // The outdoor labels and their headings belong to the outdoor part of the screen, which
    // resets its own when it is built.
    (void)resetOutdoorHeadings;
    for (const auto& label : {carInPm03Lable, carInPM25Lable}) {
        if (!label) continue;
        label->setFormat("%d");
        label->setMethod(kit::CountingMethod::Linear);
        label->setAnimationDuration(0.5);
        // A count still under way would write over the placeholder with its next step, so it
        // is ended first.
        if (label->isCounting()) label->countFrom(0, 0, 0);
        label->setText("暂无数据");
    }
    for (const auto& heading : {carInPm03TitleLable, carInPm25TitleLable}) {
        if (heading) heading->setHidden(true);
    }
}

void HomeViewController::createLocalNotification() {
    localNotification = std::make_unique<TWLocalNotification>();
}
