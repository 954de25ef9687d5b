/*
 * Builds and runs the vehicle air-quality dashboard: viewDidLoad lays out a fixed 320 x 568
 * screen, adds the two-half ring of in-car meters, the outdoor gauge and the weather panel, then
 * wires observers and a half-hourly weather timer. Outdoor values reach the screen through key
 * observation of the shared weather data and are routed by key path to the counting labels. The
 * refresh button runs a spin loop: a tap selects it, each one-turn rotation restarts itself while
 * the button stays selected, and once deselected the button fades and is enabled again. Button
 * targets, observers and the share callback hold weak pointers, so they do nothing after the
 * controller is gone. The destructor removes the observers and invalidates the timers.
 */
#include "device/dashboard/HomeViewController.h"

#include <cmath>
#include <numbers>

#include "app/Localization.h"
#include "app/net/RZReachabilityManager.h"
#include "app/store/NBSavedLogIn.h"
#include "app/store/NBCarModel.h"
#include "app/store/NBUserModel.h"
#include "app/store/NuBrisa.h"
#include "app/store/Tools.h"
#include "device/dashboard/Globals.h"
#include "device/history/ViewController1.h"
#include "device/link/TWBLETransfer.h"
#include "kit/core/Random.h"
#include "kit/services/Application.h"
#include "kit/store/Bundle.h"
#include "kit/store/PropertyList.h"
#include "kit/store/Settings.h"
#include "kit/store/UserDefaults.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Layer.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Storyboard.h"

#if __has_include("device/dashboard/RightMenuViewController.h")
#include "device/dashboard/RightMenuViewController.h"
// Set only when the right-menu header exists, so shouldDisplayRightMenu compiles its reload step
// only in that case.
#define NB_HAS_RIGHT_MENU 1
#endif

namespace {

// The screen is laid out for 320 x 568 points: the top bar (left-menu button, the vehicle,
// right-menu button) under the status bar, the service texts, then two columns, in-car air on
// the left (the ring, the level word, the operating texts) and outdoor air on the right (the
// gauge with the refresh and share buttons under it), a row of the four particle counts, and
// the weather panel at the bottom.
constexpr double kScreenWidth = 320;
// 160 points: the in-car column on the left, the outdoor column from x = 160.
constexpr double kColumnWidth = kScreenWidth / 2;
// 80 points: the counts row holds in-car PM0.3 at x = 0, in-car PM2.5 at 80, outdoor PM0.3 at 160
// and outdoor PM2.5 at 240.
constexpr double kCountWidth = kScreenWidth / 4;

constexpr kit::Rect kMenuButtonFrame{8, 24, 38, 38};
constexpr kit::Rect kControlButtonFrame{274, 24, 38, 38};
constexpr kit::Rect kCarNumberFrame{60, 26, 200, 34};
constexpr kit::Rect kServiceFrame{40, 64, 196, 16};
constexpr kit::Rect kModeFrame{40, 82, 196, 16};
constexpr double kHeadingY = 106;

// The ring: two vertical meters side by side, each showing one half of a disc of this radius.
constexpr double kRingRadius = 60;
// In the ring's own 128 x 120 coordinates, both meter masks are centred at (64, 60), so the two
// 60-point halves join into one disc.
constexpr kit::Rect kRingFrame{16, 130, 128, 120};
constexpr kit::Rect kPm25MeterFrame{4, 0, 60, 120};
constexpr kit::Rect kCo2MeterFrame{64, 0, 60, 120};
// One full turn: a circle, which the meter's bounds cut to the half on the meter's side. (An arc
// to angle 180 radians fills the same disc, but as 28 turns that cost Cairo a third of the
// dashboard's drawing.)
constexpr double kMaskArcEnd = 2 * std::numbers::pi;

// The outdoor gauge and the buttons under it.
constexpr kit::Rect kPmViewFrame{180, 130, 120, 120};
constexpr kit::Rect kRefreshFrame{196, 262, 36, 36};
constexpr kit::Rect kShareFrame{248, 262, 36, 36};

// The particle counts: four columns of a heading over a counting label.
constexpr double kCountHeadingY = 330;
// The counting labels sit 14 points below their headings, which are 14 points tall.
constexpr double kCountY = 344;
// The two outdoor columns of the counts row, from their headings to the foot of their counts.
constexpr kit::Rect kOutdoorCountsFrame{2 * kCountWidth, kCountHeadingY, 2 * kCountWidth,
                                        kCountY + 24 - kCountHeadingY};
// The weather panel's holder, down to the bottom of the screen.
constexpr kit::Rect kBottomFrame{0, 368, 320, 200};
// Given in the bottom holder's coordinates, so it fills the holder exactly.
constexpr kit::Rect kWeatherPanelFrame{0, 0, 320, 200};

// The refresh button's turn.
constexpr double kSpinTurn = 6.2831855;
// One turn lasts two seconds, and animationDidStop_finished adds the next turn while the button is
// still selected.
constexpr double kSpinDuration = 2.0;
// The resting opacity of the refresh button once a refresh has ended.
constexpr double kIdleAlpha = 0.1;
constexpr double kFadeDuration = 0.5;
// The keys under which the spin and the fade are added to the button's layer.
constexpr const char* kRotationKey = "rotationAnimation";
constexpr const char* kOpacityKey = "animateOpacity";

// Settings: the maker's web address (shared with the share text) and the WeChat app's page in
// the App Store (offered when WeChat is missing).
constexpr const char* kMakerWebURLSetting = "makerWebURL";
constexpr const char* kWechatStoreURLSetting = "wechatStoreURL";
constexpr const char* kWechatMissing = "尚未安装微信";
constexpr const char* kShareImage = "分享图片";

// The six outdoor level words' keys, in index order.
constexpr const char* kQualityKeys[] = {"Optimal",           "Good",
                                        "LightPollution",    "ModeratePollution",
                                        "SeverePollution",   "SeriousPollution"};

// Centred, white by default, on a clear background; callers change the font or colour afterwards
// where they need to.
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
    // Seven digits (outdoor PM0.3 counts run to millions) fit a quarter of the screen.
    auto label = std::make_shared<kit::CountingLabel>(frame);
    label->setFont(kit::Font::boldSystemFont(16));
    label->setTextColor(kit::Color::whiteColor());
    label->setTextAlignment(kit::TextAlignment::Center);
    label->setBackgroundColor(kit::Color::clear());
    return label;
}

// Takes the image by its bundle name and sets no action; callers add their targets.
std::shared_ptr<kit::Button> makeImageButton(const kit::Rect& frame, std::string_view image) {
    auto button = std::make_shared<kit::Button>(frame);
    button->setImage(kit::Image::named(image));
    return button;
}

// A half-disc mask for a meter: the disc is centred on `centre`, in the meter's coordinates.
std::shared_ptr<kit::ShapeLayer> halfDiscMask(const kit::Rect& meterBounds, kit::Point centre) {
    // The mask's frame is the meter's bounds, so the layer shows only the part of the disc that
    // falls inside the meter.
    kit::Path path;
    path.addArc(centre, kRingRadius, 0, kMaskArcEnd, kit::ArcDirection::Clockwise);
    auto mask = kit::ShapeLayer::create();
    mask->setFrame(meterBounds);
    mask->setPath(std::move(path));
    mask->setFillColor(kit::Color::black());
    return mask;
}

// The track colour is white at 12 % alpha, and the mask turns the rectangular meter into its half
// of the ring.
std::shared_ptr<kit::MeterView> makeMeter(const kit::Rect& frame, kit::Point maskCentre) {
    auto meter = std::make_shared<kit::MeterView>(frame, kit::MeterKind::Vertical);
    meter->setTrackColor(kit::Color::white(1, 0.12));
    meter->layer()->setMask(halfDiscMask(meter->bounds(), maskCentre));
    return meter;
}

// The dial under the outdoor gauge: the arc its dot travels, from 0.6π round to 2.42π.
std::shared_ptr<kit::ShapeLayer> gaugeDial(const kit::Rect& bounds) {
    // The arc is centred in the gauge's bounds, at (60, 60) for the 120 x 120 gauge, with radius
    // and end angles taken from TWRPMView so the dial lines up with the dot drawn by the gauge.
    kit::Path path;
    path.addArc({bounds.width() / 2, bounds.height() / 2}, TWRPMView::kDialRadius,
                TWRPMView::kDialStart, TWRPMView::kDialEnd, kit::ArcDirection::Clockwise);
    auto dial = kit::ShapeLayer::create();
    dial->setFrame(bounds);
    dial->setPath(std::move(path));
    dial->setFillColor(kit::Color::clear());
    dial->setStrokeColor(kit::Color::white(1, 0.3));
    dial->setLineWidth(6);
    dial->setLineCap(kit::LineCap::Round);
    return dial;
}

// When the bundle has no cardtype.plist, or the file's top level is not a dictionary, this returns
// an empty object, so callers always get a dictionary back.
kit::Value loadCardTypeNames() {
    auto path = kit::Bundle::main().pathForResource("cardtype", "plist");
    auto names = path ? kit::PropertyList::readFile(*path) : std::nullopt;
    return names && names->is_object() ? *names : kit::Value::object();
}

// Counts as connected only if the BLE transfer has an active peripheral and that peripheral
// reports Connected.
bool purifierConnected() {
    auto active = TWBLETransfer::sharedInstance()->activePeripheral();
    return active && active->state() == kit::ble::PeripheralState::Connected;
}

// Only WWAN and Wi-Fi count as reachable; any other status stops a refresh.
bool networkReachable() {
    const auto status = RZReachabilityManager::netWorkReachable();
    return status == kit::Reachability::Status::ReachableViaWWAN || status == kit::Reachability::Status::ReachableViaWiFi;
}

}  // namespace

HomeViewController::HomeViewController() = default;

// Observers are removed before the controller goes away, so none of them calls back into a dead
// object.
HomeViewController::~HomeViewController() {
    auto& center = kit::NotificationCenter::defaultCenter();
    for (auto& token : observers_) center.removeObserver(token);
    if (titleObservation_ && carNumberBtn) {
        carNumberBtn->titleLabel()->textObservable().removeObserver(*titleObservation_);
    }
    // Invalidates each of the seven timer slots that holds a timer; empty slots are skipped.
    for (auto* slot : {&timersys, &pmcTimer, &timer, &timerAQI, &timerGetAqi, &timeTemp,
                       &weatherTimer}) {
        if (*slot) (*slot)->invalidate();
    }
}

// Order matters here: the outlets and the screen must exist before the ring, the gauge, the
// observers and the weather panel are attached, and only then is the weather timer fired.
void HomeViewController::viewDidLoad() {
    navigationItem().setHidesBackButton(true);
    setTitle("");
    layoutDeviceOutlets();
    layoutScreen();
    cardTypeNames = loadCardTypeNames();

    // The weather refresh: the stored record first, then the server, now and every half hour.
    // Its first run waits until the gauge, the panel and the observers below are in place, so
    // that a stored record shows even while the server cannot be reached.
    weatherTimer = kit::Timer::scheduleRepeating(
        kWeatherRefreshInterval,
        [](kit::Timer& timer) { TWWeatherData::sharedWeatherData().showWeatherInfo(timer); },
        "NO");

    // Builds the ring before pv, so that the ring lies below the gauge in the view's order.
    jinDuBianHua();
    pv = TWRPMView::initWithFrame(pmView->bounds());
    pv->setCenter({pmView->bounds().width() / 2, pmView->bounds().height() / 2});
    pv->setBackgroundColor(kit::Color::clear());
    pmView->addSubview(pv);

    // Observation starts before the weather panel is created and before the timer fires, so the
    // first weather values reach the outdoor labels.
    addKVO();
    receiveNotification();
    createWeatherView();
    createPmLable(true);
    // Fires the repeating timer once at once instead of waiting out the first half hour.
    weatherTimer->fire();
    createLocalNotification();
    createBLETransfer();
    setUpSync();

    // "firstLaunch" is set to true on the first run, so a true value means the app has been
    // started before.
    auto& defaults = kit::UserDefaults::standard();
    if (defaults.boolForKey("firstLaunch")) {
        auto& user = NBUserModel::sharedInstance();
        // An empty saved login name sends the user through checkLogingType, which may switch to
        // the login screen.
        if (user.login_nameString().value_or("").empty()) checkLogingType();
        // For user IDs matched by fandIsUserIds there is no car list to load: flag becomes 1 and
        // the failure handler is called with nulls only to stop the refresh spin.
        if (NuBrisa::fandIsUserIds(kit::leadingInt(user.userIDString().value_or("")))) {
            flag = 1;
            downloadFailed_response_error(nullptr, nullptr, nullptr);
        } else {
            loadCarNumbersData();
        }
        cardTypeNames = loadCardTypeNames();
    } else {
        // First run: the flag is saved before the guide is shown, so the guide appears on one
        // launch only.
        defaults.setBool("firstLaunch", true);
        auto container = kit::SideMenuController::shared();
        auto guide = kit::Storyboard::named("Main").instantiate("UserGuideVC");
        if (container && guide) {
            container->popToRootAndSwitchToViewController(guide, kit::Animated::Yes);
        }
    }
}

// Builds the in-car half of the screen: the vehicle title button, the service texts, the in-car
// heading, the ring captions, the operating texts and the two in-car counts.
void HomeViewController::layoutDeviceOutlets() {
    const auto& root = view();
    root->setBackgroundColor(Tools::getColor("1e2634"));

    carNumberBtn = std::make_shared<kit::Button>(kCarNumberFrame);
    carNumberBtn->titleLabel()->setFont(kit::Font::boldSystemFont(18));
    carNumberBtn->setTitleColor(Tools::getColor("a6a6a6"));
    root->addSubview(carNumberBtn);

    userModelabel = makeLabel(kServiceFrame, 13, Tools::getColor("a6a6a6"));
    root->addSubview(userModelabel);
    carModeAndPeoples = makeLabel(kModeFrame, 13);
    root->addSubview(carModeAndPeoples);

    // The in-car heading spans the left column, from x = 0 to 160.
    carInLabel = makeLabel({0, kHeadingY, kColumnWidth, 20}, 15);
    carInLabel->setText(NBLocalizedString("In-carAirQuality"));
    root->addSubview(carInLabel);

    // The captions sit 2 points under the ring, at y = 250 + 2 = 252, one under each 64-point
    // half.
    const double captionY = kRingFrame.maxY() + 2;
    pm25Lable = makeLabel({kRingFrame.x(), captionY, 64, 16}, 12);
    co2lable = makeLabel({kRingFrame.x() + 64, captionY, 64, 16}, 12);
    root->addSubview(pm25Lable);
    root->addSubview(co2lable);

    // The level word at 270, then two 16-point lines at 296 and 312, all in the left column.
    carIn = makeLabel({0, 270, kColumnWidth, 26}, 20);
    carIn->setFont(kit::Font::boldSystemFont(20));
    carIn->setText(NBLocalizedString("TemporarilyNoData"));
    root->addSubview(carIn);
    carInModel = makeLabel({0, 296, kColumnWidth, 16}, 12);
    carInModel->setText(NBLocalizedString("CarFromStandbyMode"));
    root->addSubview(carInModel);
    carInSecond = makeLabel({0, 312, kColumnWidth, 16}, 12);
    root->addSubview(carInSecond);

    // The in-car headings are hidden again by createPmLable until counts arrive.
    carInPm03TitleLable = makeLabel({0, kCountHeadingY, kCountWidth, 14}, 11, Tools::getColor("a6a6a6"));
    carInPm03TitleLable->setText("PM0.3");
    carInPm25TitleLable =
        makeLabel({kCountWidth, kCountHeadingY, kCountWidth, 14}, 11, Tools::getColor("a6a6a6"));
    carInPm25TitleLable->setText("PM2.5");
    carInPm03Lable = makeCountingLabel({0, kCountY, kCountWidth, 24});
    carInPM25Lable = makeCountingLabel({kCountWidth, kCountY, kCountWidth, 24});
    root->addSubview(carInPm03TitleLable);
    root->addSubview(carInPm25TitleLable);
    root->addSubview(carInPm03Lable);
    root->addSubview(carInPM25Lable);
}

// Builds the menu buttons, the outdoor column, the refresh and share buttons, the outdoor counts
// and the weather holder.
void HomeViewController::layoutScreen() {
    const auto& root = view();
    // Targets get a weak pointer, so a tap after the controller is destroyed does nothing.
    const auto weak = weakFactory_.getWeakPtr();

    menuButton = makeImageButton(kMenuButtonFrame, "菜单");
    menuButton->addAction(
        [](kit::Control&) {
            if (auto container = kit::SideMenuController::shared()) container->toggleLeftMenu();
        },
        kit::ControlEvent::TouchUpInside);
    root->addSubview(menuButton);
    controlButton = makeImageButton(kControlButtonFrame, "控制");
    controlButton->addAction(
        [](kit::Control&) {
            if (auto container = kit::SideMenuController::shared()) container->toggleRightMenu();
        },
        kit::ControlEvent::TouchUpInside);
    root->addSubview(controlButton);

    carOutLabel = makeLabel({kColumnWidth, kHeadingY, kColumnWidth, 20}, 15);
    carOutLabel->setText(NBLocalizedString("CarAirQuality"));
    root->addSubview(carOutLabel);

    pmView = std::make_shared<kit::View>(kPmViewFrame);
    pmView->setBackgroundColor(kit::Color::clear());
    pmView->layer()->addSublayer(gaugeDial(pmView->bounds()));
    root->addSubview(pmView);

    // The view keeps the button alive; the controller keeps only the weak loadingHUDRoundButton,
    // so every use of it first locks and checks it.
    auto refresh = makeImageButton(kRefreshFrame, "刷新");
    refresh->addTarget(weak, &HomeViewController::updateButtonUpInside,
                       kit::ControlEvent::TouchUpInside);
    root->addSubview(refresh);
    loadingHUDRoundButton = refresh;

    shareButton = makeImageButton(kShareFrame, "分享");
    shareButton->addTarget(weak, &HomeViewController::shared, kit::ControlEvent::TouchUpInside);
    root->addSubview(shareButton);

    const auto grey = Tools::getColor("a6a6a6");
    carOutPm03TitleLable = makeLabel({2 * kCountWidth, kCountHeadingY, kCountWidth, 14}, 11, grey);
    carOutPm03TitleLable->setText("PM0.3");
    carOutPm25TitleLable = makeLabel({3 * kCountWidth, kCountHeadingY, kCountWidth, 14}, 11, grey);
    carOutPm25TitleLable->setText("PM2.5");
    carOutPm03Lable = makeCountingLabel({2 * kCountWidth, kCountY, kCountWidth, 24});
    carOutPm25Lable = makeCountingLabel({3 * kCountWidth, kCountY, kCountWidth, 24});
    // Until the first outdoor counts arrive.
    carOutPm03Lable->setText("暂无数据");
    carOutPm25Lable->setText("暂无数据");
    root->addSubview(carOutPm03TitleLable);
    root->addSubview(carOutPm25TitleLable);
    root->addSubview(carOutPm03Lable);
    root->addSubview(carOutPm25Lable);
    // The outdoor counts (both columns, headings included) lead to their history.
    carOutCountsButton = std::make_shared<kit::Button>(kOutdoorCountsFrame);
    carOutCountsButton->setBackgroundColor(kit::Color::clear());
    carOutCountsButton->addTarget(weak, &HomeViewController::showParticleHistory,
                                  kit::ControlEvent::TouchUpInside);
    root->addSubview(carOutCountsButton);

    bottomView = std::make_shared<kit::View>(kBottomFrame);
    bottomView->setBackgroundColor(kit::Color::white(1, 0.04));
    root->addSubview(bottomView);
}

// Builds the in-car ring as a plain view holding two vertical meters and adds it straight to the
// root view, so no member keeps the ring itself.
void HomeViewController::jinDuBianHua() {
    auto ring = std::make_shared<kit::View>(kRingFrame);
    ring->setBackgroundColor(kit::Color::clear());
    // The PM2.5 half is the left one: its disc is centred on the meter's right edge; the CO2
    // half's on its left edge.
    fiveStarsShapePM25 = makeMeter(kPm25MeterFrame, {kPm25MeterFrame.size.width, kRingRadius});
    // The CO2 meter's disc is centred at (0, 60) in its own coordinates; it starts empty.
    fiveStarsShapeCO2 = makeMeter(kCo2MeterFrame, {0, kRingRadius});
    fiveStarsShapeCO2->setFillColor(kit::Color::rgba(39.0 / 255, 207.0 / 255, 1, 1));
    fiveStarsShapeCO2->setProgress(0, kit::Animated::No);
    ring->addSubview(fiveStarsShapePM25);
    ring->addSubview(fiveStarsShapeCO2);
    view()->addSubview(ring);
}

void HomeViewController::createWeatherView() {
    weatherView = TWWeatherView::initWithFrame(kWeatherPanelFrame);
    // The weather data gets a weak delegate, so a refresh that finishes after the controller is
    // gone sends it nothing.
    TWWeatherData::sharedWeatherData().setDelegate(weakFactory_.getWeakPtr());
    bottomView->addSubview(weatherView);
}

// Sets up all four counting labels and puts the in-car ones back to their placeholder; the outdoor
// headings are hidden only when resetOutdoorHeadings is true, because outdoor counts may already
// be showing.
void HomeViewController::createPmLable(bool resetOutdoorHeadings) {
    for (const auto& label : {carInPm03Lable, carInPM25Lable, carOutPm03Lable, carOutPm25Lable}) {
        if (!label) continue;
        label->setFormat("%d");
        label->setMethod(kit::CountingMethod::Linear);
        label->setAnimationDuration(0.5);
    }
    // Only the in-car counts are reset; the outdoor ones keep whatever the weather data last set.
    for (const auto& label : {carInPm03Lable, carInPM25Lable}) {
        if (!label) continue;
        // A count still under way would write over the placeholder with its next step, so it
        // is ended first.
        if (label->isCounting()) label->countFrom(0, 0, 0);
        label->setText("暂无数据");
    }
    // The headings stay hidden until countOutdoor shows them, or until the in-car counts are shown
    // again.
    for (const auto& heading : {carInPm03TitleLable, carInPm25TitleLable}) {
        if (heading) heading->setHidden(true);
    }
    if (resetOutdoorHeadings) {
        for (const auto& heading : {carOutPm03TitleLable, carOutPm25TitleLable}) {
            if (heading) heading->setHidden(true);
        }
    }
}

void HomeViewController::createLocalNotification() {
    localNotification = std::make_unique<TWLocalNotification>();
}

// --- Appearance ---

void HomeViewController::viewWillAppear(kit::Animated) {
    // The navigation bar is hidden before the login check, so it stays hidden even when the login
    // screen is pushed.
    auto container = kit::SideMenuController::shared();
    if (container) container->setNavigationBarHidden(true);
    // If the login screen was shown, nothing more is done for this screen.
    if (checkLogingType()) return;
    // The container asks this screen about its menus (shouldDisplayLeftMenu and
    // shouldDisplayRightMenu) whenever it is on top, so closing the menus is all that is left.
    if (container && container->isMenuOpen()) container->closeMenu();
    // Runs on every appearance of a logged-in user, after any open menu is closed.
    startRemoteControlTiming();
}

// A refresh left running when the screen went away would leave the button selected and disabled,
// so both are reset here.
void HomeViewController::viewDidDisappear(kit::Animated) {
    if (auto button = loadingHUDRoundButton.lock()) {
        button->setSelected(false);
        button->setEnabled(true);
    }
}

// Returns true only when no saved or in-memory log-in exists and the switch to the login screen
// was started; otherwise it fills the user model when needed and returns false.
bool HomeViewController::checkLogingType() {
    const std::optional<NuBrisa> row = NBSavedLogIn::userRow();
    // A log-in the phone could not save holds for this run, in memory.
    if (row || NBUserModel::sharedInstance().isUnsavedLogIn()) {
        auto& user = NBUserModel::sharedInstance();
        // Loads the user model from the saved row only when no login name is in memory yet, so a
        // model already filled this run is kept.
        if (row && user.login_nameString().value_or("").empty()) user.loadUserModelFromNuBrisa(row);
        const auto& list = user.userCarListArray();
        // With no car list yet, a refresh is started as if the button had been tapped; it does
        // nothing while the network is unreachable.
        if (!list || list->empty()) {
            if (auto button = loadingHUDRoundButton.lock()) updateButtonUpInside(*button);
        }
        return false;
    }
    auto login = kit::Storyboard::named("Main").instantiate("LoginViewController");
    auto container = kit::SideMenuController::shared();
    if (login && container) {
        container->popToRootAndSwitchToViewController(login, kit::Animated::Yes);
    }
    return true;
}

// Assumes viewDidLoad has run: every outlet here except timesBtn is used without a null check.
void HomeViewController::clearViewShowInfo() {
    carNumberBtn->setTitle("");
    fiveStarsShapePM25->setProgress(0, kit::Animated::No);
    fiveStarsShapeCO2->setProgress(0, kit::Animated::No);
    carIn->setText(NBLocalizedString("TemporarilyNoData"));
    carInModel->setText(NBLocalizedString("CarFromStandbyMode"));
    for (const auto& label : {carInSecond, pm25Lable, co2lable, userModelabel, carModeAndPeoples}) {
        label->setText("");
    }
    // timesBtn is the one outlet that may be missing; when present it is blanked and made
    // untappable.
    if (timesBtn) {
        timesBtn->setUserInteractionEnabled(false);
        timesBtn->setTitle("");
    }
}

// --- The refresh button ---

void HomeViewController::updateButtonUpInside(kit::Control& sender) {
    // Without a network the tap is ignored: the selection, the spin and the enabled state all stay
    // as they were.
    if (!networkReachable()) return;
    // Toggles the selection; checkLogingType also calls this directly, which can reach the
    // deselecting branch.
    sender.setSelected(!sender.isSelected());
    if (sender.isSelected()) {
        sender.setAlpha(1.0);
        startAnimation();
        flag = 0;
        // With the purifier connected and no list wanted while connected, the button is deselected
        // at once, so animationDidStop_finished stops the spin when the first turn ends.
        if (purifierConnected() && !listWhileConnected_) {
            // Nothing to fetch: the spin ends after this turn.
            sender.setSelected(false);
        } else {
            loadCarNumbersData();
        }
        // A zero-delay one-shot weather fetch; it passes "YES" where the half-hourly timer passes
        // "NO".
        kit::Timer::scheduleOneShot(
            0, [](kit::Timer& timer) { TWWeatherData::sharedWeatherData().showWeatherInfo(timer); },
            "YES");
        // Stays disabled until the spin ends in animationDidStop_finished or the screen
        // disappears, so repeated taps cannot stack refreshes.
        sender.setEnabled(false);
    } else {
        // Deselected: the spin is frozen where it stands rather than removed.
        endAnimation();
        sender.setHighlighted(true);
    }
}

// Adds a single two-second turn with this controller as its delegate; if the layer still holds an
// animation, for example one frozen by endAnimation, the frozen spin is resumed instead.
void HomeViewController::startAnimation() {
    auto button = loadingHUDRoundButton.lock();
    if (!button) return;
    const auto& layer = button->layer();
    if (layer->hasAnimations()) {
        resumeLayer();
        return;
    }
    kit::BasicAnimation rotation("transform.rotation.z");
    rotation.toValue = kSpinTurn;
    rotation.duration = kSpinDuration;
    rotation.cumulative = true;
    // One turn per animation; continuing the spin is left to animationDidStop_finished.
    rotation.repeatCount = 1;
    if (auto self = weak_from_this().lock()) {
        rotation.delegate = std::static_pointer_cast<HomeViewController>(self);
    }
    layer->addAnimation(rotation, kRotationKey);
    layer->setSpeed(1);
}

// Freezes the layer's animations: with speed 0 and the offset set to the current local time, the
// layer holds the angle it had at this moment.
void HomeViewController::endAnimation() {
    auto button = loadingHUDRoundButton.lock();
    if (!button) return;
    const auto& layer = button->layer();
    const double pausedTime = layer->localTime();
    layer->setSpeed(0);
    layer->setTimeOffset(pausedTime);
}

// Undoes endAnimation: the layer runs again from the angle it was frozen at.
void HomeViewController::resumeLayer() {
    auto button = loadingHUDRoundButton.lock();
    if (!button) return;
    const auto& layer = button->layer();
    const double pausedTime = layer->timeOffset();
    layer->setSpeed(1);
    layer->setTimeOffset(0);
    // beginTime is cleared first so localTime reads the layer's unshifted clock; the new beginTime
    // is then the time spent frozen. Frozen at 1.2 with a local time of 5.0 now, beginTime becomes
    // 3.8.
    layer->setBeginTime(0);
    layer->setBeginTime(layer->localTime() - pausedTime);
}

// Only rotation stops are handled: the opacity fade ending also reaches here and returns at the
// first check.
void HomeViewController::animationDidStop_finished(const kit::Animation& animation, bool) {
    if (animation.keyPath() != "transform.rotation.z") return;
    auto button = loadingHUDRoundButton.lock();
    if (!button) return;
    // Still selected means the refresh is still running, so another turn follows.
    if (button->isSelected()) {
        startAnimation();
        return;
    }
    // The model alpha is set to the idle value before the fade, so the button stays dim once the
    // fade is removed on completion.
    button->setAlpha(kIdleAlpha);
    kit::BasicAnimation fade("opacity");
    fade.fromValue = 1.0;
    fade.toValue = kIdleAlpha;
    fade.duration = kFadeDuration;
    fade.removedOnCompletion = true;
    button->layer()->addAnimation(fade, kOpacityKey);
    // Enabled again only here, once the spin has ended, or in viewDidDisappear.
    button->setEnabled(true);
}

// --- The particle history ---

void HomeViewController::showParticleHistory(kit::Control&) {
    if (auto container = kit::SideMenuController::shared()) {
        container->pushViewController(std::make_shared<ViewController1>(), kit::Animated::Yes);
    }
}

// --- Key-value observation ---

void HomeViewController::addKVO() {
    const auto weak = weakFactory_.getWeakPtr();
    weatherObservations_.observe(
        {"quality", "nubrisaParticlePm03", "nubrisaParticlePm25"},
        [weak](std::string_view key, const TWWeatherData::Text& newValue) {
            if (auto* self = weak.get()) {
                self->observeValueForKeyPath_ofObject_change_context(key, std::nullopt, newValue);
            }
        });
    titleObservation_ = carNumberBtn->titleLabel()->textObservable().observe(
        [weak](const std::string& oldValue, const std::string& newValue) {
            if (auto* self = weak.get()) {
                self->observeValueForKeyPath_ofObject_change_context("carNumberBtn.titleLabel.text",
                                                                     oldValue, newValue);
            }
        });
}

// Receives both the weather-data keys and the title key from addKVO and routes each by its key
// path.
void HomeViewController::observeValueForKeyPath_ofObject_change_context(
    std::string_view keyPath, const std::optional<std::string>& oldValue,
    const std::optional<std::string>& newValue) {
    if (keyPath == "quality") {
        if (!newValue) return;
        // Matches the localized level word against the six keys and stores its index 0 to 5 as
        // text; an unmatched word leaves qualityIndexStr as it was.
        for (int index = 0; index < 6; ++index) {
            if (*newValue == NBLocalizedString(kQualityKeys[index])) {
                qualityIndexStr = std::to_string(index);
                return;
            }
        }
    } else if (keyPath == "carNumberBtn.titleLabel.text") {
        // A title set to the same text again is ignored.
        if (oldValue == newValue) return;
        // A change away from a non-empty title means the car was switched, so peripherals are
        // scanned; a first title only shows the mode and seats, and only when the car has a device
        // name.
        if (oldValue && !oldValue->empty()) {
            scanPeripheral();
        } else {
            const auto& car = NBUserModel::sharedInstance().userCarModel();
            if (car && car->carDeviceName && !car->carDeviceName->empty()) showModeAndPeople();
        }
    } else if (keyPath == "nubrisaParticlePm03") {
        // PM0.3 keeps a tenth of its whole count; PM2.5 keeps a tenth of a fresh random draw.
        randomPm03Int = countOutdoor(carOutPm03Lable, carOutPm03TitleLable, newValue, false);
    } else if (keyPath == "nubrisaParticlePm25") {
        randomPm25Int = countOutdoor(carOutPm25Lable, carOutPm25TitleLable, newValue, true);
    }
}

// Counts the label up from its current value to the reported count plus a random part, shows the
// heading, and returns a tenth of the count or of a second random draw.
int HomeViewController::countOutdoor(const std::shared_ptr<kit::CountingLabel>& label,
                                     const std::shared_ptr<kit::Label>& heading,
                                     const TWWeatherData::Text& count, bool spreadFromRandom) {
    // A missing count becomes the text "(null)"; the whole number and the double value are then
    // both read from that text.
    const std::string text = count.value_or("(null)");
    const int whole = kit::leadingInt(text);
    const double value = kit::doubleValue(kit::Value(text));
    // A count of 0, a negative one or no number at all has no random part: a remainder by it
    // would mean nothing (or divide by zero).
    auto randomBelow = [whole]() -> std::uint32_t {
        // Draws below the whole count. For "1234" a draw lies in 0 to 1233, so floor(draw / 10)
        // adds 0 to 123 to the shown value.
        if (whole <= 0) return 0;
        return kit::Random::shared().nextUInt32() % static_cast<std::uint32_t>(whole);
    };
    // Counts from the label's current value rather than from zero, so each update runs on from the
    // last one.
    label->countFromCurrentValueTo(value + std::floor(randomBelow() / 10.0));
    heading->setHidden(false);
    // For a count of 1234, PM0.3 returns 1234 / 10 = 123, while PM2.5 returns a second draw
    // divided by 10, somewhere from 0 to 123.
    if (whole <= 0) return 0;
    return spreadFromRandom ? static_cast<int>(randomBelow() / 10) : whole / 10;
}

// --- Side menus ---

bool HomeViewController::shouldDisplayLeftMenu() { return true; }

// Always allows the right menu; when the menu has two or fewer entries its table is reloaded
// first.
bool HomeViewController::shouldDisplayRightMenu() {
#ifdef NB_HAS_RIGHT_MENU
    if (auto container = kit::SideMenuController::shared()) {
        auto menu = std::dynamic_pointer_cast<RightMenuViewController>(container->rightMenu());
        if (menu && menu->dataArray.size() <= 2 && menu->tableView()) menu->tableView()->reloadData();
    }
#endif
    return true;
}

// --- Share ---

void HomeViewController::shared(kit::Control&) {
    // With no web address configured, the text becomes the localized phrase, a space and the
    // closing mark, and the share URL is empty.
    const std::string webURL = kit::Settings::shared().string(kMakerWebURLSetting).value_or("");
    const std::string text = NBLocalizedString("sharedStr") + " " + webURL + "。";
    kit::ShareContent content;
    content.content = text;
    content.defaultContent = text;
    content.imagePath = kit::Bundle::main().pathForResource(kShareImage, "jpg");
    content.title = "NuBrisa";
    content.url = webURL;
    content.description = text;
    content.mediaType = 0;
    auto& service = kit::ShareService::shared();
    service.showShareActionSheet(
        service.configuredPlatforms(), std::move(content), kit::ShareSheetOptions{true},
        [weak = weakFactory_.getWeakPtr()](const kit::ShareOutcome& outcome) {
            // Reached through a weak pointer, so a share that ends after the controller is gone
            // shows nothing.
            if (auto* self = weak.get()) self->showShareResult(outcome);
        });
}

void HomeViewController::showShareResult(const kit::ShareOutcome& outcome) {
    // Only a failed share whose error text is exactly kWechatMissing raises the alert; success and
    // every other error pass silently.
    if (outcome.state == kit::ShareState::Success || outcome.errorDescription != kWechatMissing) {
        return;
    }
    std::weak_ptr<kit::AlertViewDelegate> delegate;
    if (auto self = weak_from_this().lock()) {
        delegate = std::static_pointer_cast<HomeViewController>(self);
    }
    auto alert = std::make_shared<kit::AlertView>(outcome.errorDescription, "", delegate, "取消",
                                                  std::vector<std::string>{"去下载"});
    // Tagged with kShareAlertTag, so this alert can be told apart from others by its tag.
    alert->setTag(kShareAlertTag);
    alert->show();
}

// Opens the configured store page; with no wechatStoreURL setting nothing happens.
void HomeViewController::openWechatStorePage() {
    if (auto url = kit::Settings::shared().string(kWechatStoreURLSetting)) {
        kit::Application::shared().openURL(*url);
    }
}

void HomeViewController::changeTime() {}
