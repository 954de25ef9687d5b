#pragma once
// The dashboard. It is the purifier link's delegate and runs the dialogue with the purifier of
// the chosen vehicle: the choice among the purifiers in range, connection events, the command
// timers that repeat a command until its reply arrives, the menus' requests turned into
// commands, the replies read into the in-car part of the screen, and the filter reminders.
//
// Sources: HomeViewController.cpp (the screen: its layout, first load, appearance, the log-in
// check, the refresh button, the outdoor counts, the share),
// HomeViewController+Device.cpp (the link, the timers and the writes),
// HomeViewController+Replies.cpp (the replies and the in-car figures),
// HomeViewController+Sync.cpp (the vehicle list and service cards with the server and the
// store, the times card, the remote-control query, the push binding).
//
// Everything runs on the main thread except the link's messages, which arrive on the link's
// queue and hand their work to the main thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/net/NetWorkDelegate.h"
#include "app/store/TWLocalNotification.h"
#include "device/link/BLETransferDelegate.h"
#include "device/weather/TWRPMView.h"
#include "device/weather/TWWeatherData.h"
#include "device/weather/TWWeatherView.h"
#include "device/weather/WeatherObservations.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/Timer.h"
#include "kit/core/Value.h"
#include "kit/core/WeakPtr.h"
#include "kit/services/ShareService.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Button.h"
#include "kit/ui/CountingLabel.h"
#include "kit/ui/Label.h"
#include "kit/ui/MeterView.h"
#include "kit/ui/ViewController.h"

class HomeViewController : public kit::ViewController,
                           public BLETransferDelegate,
                           public NetWorkDelegate,
                           public kit::AlertViewDelegate,
                           public TimeChangeDelegate,
                           public kit::AnimationDelegate {
public:
    HomeViewController();
    ~HomeViewController() override;

    void viewDidLoad() override;

    // --- Device outlets (built by layoutDeviceOutlets) ---
    std::shared_ptr<kit::Button> carNumberBtn;
    std::shared_ptr<kit::Label> userModelabel;
    std::shared_ptr<kit::Label> carModeAndPeoples;
    std::shared_ptr<kit::Label> carIn;
    std::shared_ptr<kit::Label> carInModel;
    std::shared_ptr<kit::Label> carInSecond;
    std::shared_ptr<kit::MeterView> fiveStarsShapePM25;
    std::shared_ptr<kit::MeterView> fiveStarsShapeCO2;
    std::shared_ptr<kit::Label> pm25Lable;
    std::shared_ptr<kit::Label> co2lable;
    std::shared_ptr<kit::Label> carInLabel;
    std::shared_ptr<kit::CountingLabel> carInPm03Lable;
    std::shared_ptr<kit::CountingLabel> carInPM25Lable;
    std::shared_ptr<kit::Label> carInPm03TitleLable;
    std::shared_ptr<kit::Label> carInPm25TitleLable;

    // The in-car estimate spreads, derived from the outdoor particle counts.
    int randomPm03Int = 0;
    int randomPm25Int = 0;

    // --- Device session ---
    // ControlData, loaded once at set-up.
    kit::Value dataDict;
    // The mode code of the purifier's last mode acknowledgement; empty until one arrives.
    std::string lvs;
    std::shared_ptr<kit::Timer> timersys;
    std::shared_ptr<kit::Timer> pmcTimer;
    std::shared_ptr<kit::Timer> timer;
    std::shared_ptr<kit::Timer> timerAQI;
    std::shared_ptr<kit::Timer> timerGetAqi;
    std::shared_ptr<kit::Timer> timeTemp;
    // The filter-reminder alert last shown.
    std::shared_ptr<kit::AlertView> al;
    std::unique_ptr<TWLocalNotification> localNotification;

    // BLETransferDelegate (the link's queue)
    void connectSuccessful(const std::shared_ptr<kit::ble::Peripheral>& peripheral) override;
    void connectFaild() override;
    void disConnect() override;
    void receivedDataForPeripheralUUID_data(const kit::ble::UUID& characteristic,
                                            const std::optional<std::string>& text) override;
    void peripheralFound(const std::vector<std::shared_ptr<kit::ble::Peripheral>>& list) override;
    void peripheralFoundPeripheral_centralManager(
        const std::shared_ptr<kit::ble::Peripheral>& peripheral,
        const std::shared_ptr<kit::ble::CentralManager>& central) override;

    // Set-up
    void receiveNotification();
    void createBLETransfer();
    void createLocalNotification();

    // Link control
    void scanPeripheral();
    void stopPeripheral();
    void stopPeripheralscan();
    // "stopLine" (the user logged out): stopPeripheral, and nothing of the purifier session is
    // left for the next user: no command timer runs, no purifier is the link's, the control
    // reads off, no mode or passenger code carries over and no vehicle-list reply still awaited
    // is taken.
    void endSession();
    void listconnect(const kit::Notification& notification);
    void setPeoples(const kit::Notification& notification);

    // Timer arming: each repeats its write until the matching reply stops it.
    void insureSendWithMsg();         // timersys: writeReadControlStatus
    void insureSendWithMsgPMCTime();  // pmcTimer: writeReadPMCTime
    void insureSendWithGDMsg();       // timer: writeInWithOutTime
    void insureSendWithAqiMsg();      // timerAQI: writeAQI
    void insureSendWithMsgGetAqi();   // timerGetAqi: writeReadControlMode
    void insureSendWithProgress();    // timeTemp: writeSendintOutStatus

    // Writes
    void writeReadControlStatus();
    void writeReadPMCTime();
    void writeSendintOutStatus();
    void writeReadControlMode();
    void writeEnableModel();
    void writeBanModel();
    void writeControlModel(const kit::Notification& notification);
    void writeInWithOutTime();
    void writeAQI();

    // Display and reminder
    void showModeAndPeople();
    void saveNSUserDefaults(std::string_view text);
    std::optional<std::string> readNSUserDefaults();
    void alertView_clickedButtonAtIndex(kit::AlertView& alertView, int buttonIndex) override;
    void disTimer(const kit::Notification& notification);

    // Replies
    void handleDeviceReply(const std::optional<std::string>& text);
    void getlevelWithString(std::string_view digit);
    void changeViewPm25Color(std::string_view digit);

    // Screen
    // Resets the counting labels ("暂无数据", headings hidden); with `resetOutdoorHeadings` the
    // outdoor headings too.
    void createPmLable(bool resetOutdoorHeadings);

    // ===== Vehicle and service-card sync (HomeViewController+Sync.cpp) =====
    // 1 while the vehicle list on screen is the one built from the store at launch and no
    // refresh has been asked for since; 0 otherwise.
    int flag = 0;
    // The pending one-shot try of the remote-control query.
    std::shared_ptr<kit::Timer> refreshTimer;
    // The refresh button (the screen's; "selected" while a vehicle list is being fetched).
    std::weak_ptr<kit::Button> loadingHUDRoundButton;
    // The times-card button.
    std::shared_ptr<kit::Button> timesBtn;

    // Part of the first load: the sync's observers ("usedTimes", "update", "regsetCID") and
    // the times-card button; binds a push client id that is already known.
    void setUpSync();
    // Sends the vehicle-list request.
    void loadCarNumbersData();
    // NetWorkDelegate: taken only for the dashboard's own requests; called with no request at
    // all, the failure builds the vehicle list from the store.
    void downloadSuccessful_response_json(const kit::HttpRequest& request,
                                          const kit::HttpResponse& response,
                                          const kit::Value& json) override;
    void downloadFailed_response_error(const kit::HttpRequest* request,
                                       const kit::HttpResponse* response,
                                       const kit::HttpError* error) override;
    // Each time the dashboard comes on screen with a saved log-in: the remote-control query
    // 15 s later while the network is reachable, and at each reachability change.
    void startRemoteControlTiming();
    // One try of the remote-control query.
    void refreshDateLoad();
    // The times-card button and cardMessage from the chosen vehicle's stored row (on the main
    // queue).
    void loadNewWorkCharg();
    // The times-card button's action and the "usedTimes" observer.
    void buttonTimesCard();
    // Spends one use of the chosen vehicle's times card.
    void usedTimesAction();
    // Binds the push client id to the user ("regsetCID").
    void registPushCIDToServer();
    // Hands the vehicle list to the right menu, which chooses its first vehicle.
    void reloadRightMenu();
    // How the container's right menu is rebuilt (RightMenuViewController::reloadDataArray), with
    // or without choosing its first vehicle; set where the menu is made so that the dashboard's
    // library does not depend on the menus'. Unset, the dashboard itself chooses the list's
    // first vehicle.
    enum class MenuChoice { First, Keep };
    static inline std::function<void(kit::ViewController& rightMenu, MenuChoice choice)>
        rightMenuReload;
    // The "update" observer (a card bought or recharged): a refresh as the refresh button gives
    // it, which also fetches the vehicle list while a purifier is connected.
    void update(const kit::Notification& notification);

    // Writes the records of a vehicle-list reply into the store for `userId` in one
    // transaction: links for new vehicles, rows inserted or updated by "deviceId" (a times
    // card keeps the larger used count of the two). False, with the store unchanged, when a
    // write fails.
    static bool storeServiceRecords(const kit::Value& records, std::int32_t userId);
    // The vehicle list built from the store: one entry per stored vehicle linked to `userId`.
    static std::vector<kit::Value> storeVehicleList(std::int32_t userId);

    // ===== The screen (HomeViewController.cpp) =====
    static constexpr int kShareAlertTag = 2;
    static constexpr double kWeatherRefreshInterval = 1800;
    // Where the times-card button sits: right of the service texts, under the right-menu button.
    static constexpr kit::Rect kTimesCardFrame{240, 62, 72, 36};

    void viewWillAppear(kit::Animated animated) override;
    void viewDidDisappear(kit::Animated animated) override;
    // The side-menu container's questions: the left menu always opens; the right menu opens
    // too, after reloading its table while its sections are not all there.
    bool shouldDisplayLeftMenu() override;
    bool shouldDisplayRightMenu() override;

    std::shared_ptr<kit::Button> menuButton;
    std::shared_ptr<kit::Button> controlButton;
    // The outdoor gauge's area, and the gauge made in it at the first load.
    std::shared_ptr<kit::View> pmView;
    std::shared_ptr<TWRPMView> pv;
    // The weather panel's holder, and the panel.
    std::shared_ptr<kit::View> bottomView;
    std::shared_ptr<TWWeatherView> weatherView;
    std::shared_ptr<kit::Button> shareButton;
    std::shared_ptr<kit::CountingLabel> carOutPm03Lable;
    std::shared_ptr<kit::CountingLabel> carOutPm25Lable;
    std::shared_ptr<kit::Label> carOutPm03TitleLable;
    std::shared_ptr<kit::Label> carOutPm25TitleLable;
    // Lies over the two outdoor count columns; a tap opens the particle-count history.
    std::shared_ptr<kit::Button> carOutCountsButton;
    // The heading of the outdoor part.
    std::shared_ptr<kit::Label> carOutLabel;
    // The repeating weather refresh; made at the first load.
    std::shared_ptr<kit::Timer> weatherTimer;

    // True when it has sent the user to the log-in screen (no saved log-in).
    bool checkLogingType();
    // Empties the device part of the screen (log-out).
    void clearViewShowInfo();
    // The refresh button's action: fetches the vehicle list (unless a purifier is connected)
    // and the weather, while the network is reachable.
    void updateButtonUpInside(kit::Control& sender);
    // The refresh button's spin.
    void startAnimation();
    void endAnimation();
    void resumeLayer();
    void animationDidStop_finished(const kit::Animation& animation, bool finished) override;
    // Parts of the first load.
    void jinDuBianHua();
    void createWeatherView();
    void addKVO();
    // The observer of the weather model's "quality", "nubrisaParticlePm03" and
    // "nubrisaParticlePm25" and of the vehicle title "carNumberBtn.titleLabel.text".
    void observeValueForKeyPath_ofObject_change_context(std::string_view keyPath,
                                                        const std::optional<std::string>& oldValue,
                                                        const std::optional<std::string>& newValue);
    // The share button's action.
    void shared(kit::Control& sender);
    // The outdoor counts' action: pushes the particle-count history screen.
    void showParticleHistory(kit::Control& sender);
    // The share alert's "去下载": the WeChat app's page in the App Store (a setting).
    void openWechatStorePage();
    // TimeChangeDelegate: the stored weather record is out of date; nothing to do here.
    void changeTime() override;

private:
    using Write = void (HomeViewController::*)();

    void layoutDeviceOutlets();
    void layoutScreen();
    // The outdoor count of `label` to `count` plus a random part below a tenth of it; answers
    // the spread factor of that count.
    int countOutdoor(const std::shared_ptr<kit::CountingLabel>& label,
                     const std::shared_ptr<kit::Label>& heading, const TWWeatherData::Text& count,
                     bool spreadFromRandom);
    void showShareResult(const kit::ShareOutcome& outcome);
    // The vehicle choice on the main thread (the link offers on its own queue).
    void choosePeripheral(const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                          const std::shared_ptr<kit::ble::CentralManager>& central);
    // Arms `slot` with a repeating timer that runs `write` and fires it at once; a valid timer
    // is left alone. Main thread.
    void armTimer(std::shared_ptr<kit::Timer>& slot, double interval, Write write);
    // The same, run from the main queue unless the purifier session ended by then; safe from
    // any thread.
    void postArmTimer(std::shared_ptr<kit::Timer> HomeViewController::*slot, double interval,
                      Write write);
    // Pauses the status poll; nothing before it was first armed.
    void pauseStatusPoll();
    // Writes to the link's active peripheral; none writes nothing. Held while a switch command
    // waits (writeControlDataAfterPause), and written right after it.
    void writeText(std::optional<std::string_view> text);
    // Writes to the link's active peripheral at once.
    void writeNow(std::string_view text);
    // Writes the ControlData text of `key`; a missing key writes nothing.
    void writeControlData(std::string_view key);
    // Pauses the status poll and writes the ControlData text of `key` half a second later,
    // without blocking the main thread; other writes are held until then.
    void writeControlDataAfterPause(std::string_view key);
    // The switch command's turn: writes it unless the session it was asked for in has ended,
    // then what was held for it.
    void writeSwitchCommand(std::string_view key, std::uint64_t session);

    // Ends the purifier session in force: whatever of it is still on its way (a reply waiting on
    // the main queue, a timer about to be armed, a switch command waiting for its half second)
    // is dropped when it comes due. Any thread.
    void endPurifierSession();
    // The serial of the purifier session in force; work of a session carries the serial it was
    // made under and is dropped when it no longer matches. Any thread.
    std::uint64_t purifierSession() const { return purifierSession_.load(); }
    // Runs `work` with the dashboard on the main queue, unless the dashboard is gone or the
    // purifier session in force now has ended by then. Any thread.
    void postInSession(std::function<void(HomeViewController&)> work);

    std::vector<kit::NotificationCenter::Token> observers_;
    // Counts the ends of purifier sessions: a disconnection (the link's queue), a stop or the
    // log-out (the main thread).
    std::atomic<std::uint64_t> purifierSession_{0};
    // Switch commands waiting for their half second, and the writes held until they are out,
    // each with the purifier session it was asked for in: one whose session has ended by then is
    // dropped, never sent to the next purifier.
    struct HeldWrite {
        std::uint64_t session;
        std::string text;
    };
    int pendingSwitchCommands_ = 0;
    std::vector<HeldWrite> heldWrites_;

    // ----- Sync -----
    enum class RequestKind { VehicleList, UseOneTime };
    struct PendingRequest {
        std::string text;
        RequestKind kind;
    };
    // Installs `list` as the vehicle list and hands it to the right menu, which chooses its
    // first vehicle; while the chosen vehicle's purifier is connected and the list still holds
    // that vehicle, the choice and the purifier session stay and only its card is shown anew.
    void installVehicleList(const std::vector<kit::Value>& list);
    // Whether the refresh fetches the vehicle list also while a purifier is connected ("update").
    bool listWhileConnected_ = false;
    // Removes and answers the kind of the pending request sent as `text`; none when the
    // dashboard has no such request pending.
    std::optional<RequestKind> takePendingRequest(const std::string& text);
    void unselectRefreshButton();
    void showSyncToast(const std::string& text);
    // The dashboard's requests still waiting for their answer, each with its kind, so that
    // replies of different requests never take each other's place.
    std::vector<PendingRequest> pendingRequests_;
    bool observesReachability_ = false;

    WeatherObservations weatherObservations_;
    std::optional<kit::Observable<std::string>::Token> titleObservation_;
    // Last member: weak pointers handed to timers and posted work die before what they reach.
    kit::WeakPtrFactory<HomeViewController> weakFactory_{this};
};
