// The dashboard's device session end to end: the real link on a simulated radio, simulated
// purifiers, the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/Localization.h"
#include "app/store/Tools.h"
#include "kit/ui/Interaction.h"
#include "tests/device/DashboardTestSupport.h"

namespace {

using dashboardtest::DashboardTest;
using dashboardtest::kCar;
using dashboardtest::kFilterQuery;
using dashboardtest::kInstruction;
using dashboardtest::kPoll;
using dashboardtest::kStatusQuery;
using dashboardtest::NotificationRecorder;
using dashboardtest::Vehicle;

// Expectations compare against whatever text the localized table maps each key to, so they hold
// for any language the table provides.
std::string L(std::string_view key) { return NBLocalizedString(key); }

// A second vehicle with its own purifier serial. Tests add it with addVehicle before choosing it.
// Its purifier is then a separate simulated device that the link connects only when this vehicle
// is the chosen one.
const Vehicle kOtherCar{"粤B67890", "NB-0002", "102"};

// Extends the dashboard fixture with helpers that read a simulated purifier's transcript and the
// rows stored for each vehicle.
class HomeViewControllerDeviceTest : public DashboardTest {
protected:
    // Times (on the purifier's clock) at which `text` was written.
    static std::vector<double> timesOf(const std::shared_ptr<sim::SimulatedPurifier>& purifier,
                                       const std::string& text) {
        // Only exchanges marked as commands and equal to `text` are kept, so replies from the
        // purifier never add a time. The result is ordered as the transcript is, which lets
        // callers check the spacing between repetitions.
        std::vector<double> times;
        for (const auto& exchange : purifier->transcript()) {
            if (exchange.direction == sim::SimulatedPurifier::Exchange::Direction::Command &&
                exchange.text == text) {
                times.push_back(exchange.time);
            }
        }
        return times;
    }

    // The in-car part as a disconnection or a new vehicle leaves it.
    void expectInCarDisplayReset() const {
        // The state both the disconnection test and the Bluetooth-off test expect: the standby
        // texts shown, the figure labels blank, and both rings back at zero progress.
        EXPECT_EQ(home_->carIn->text(), L("TemporarilyNoData"));
        EXPECT_EQ(home_->carInModel->text(), L("CarFromStandbyMode"));
        EXPECT_EQ(home_->carInSecond->text(), "");
        EXPECT_EQ(home_->pm25Lable->text(), "");
        EXPECT_EQ(home_->co2lable->text(), "");
        EXPECT_EQ(home_->fiveStarsShapePM25->progress(), 0);
        EXPECT_EQ(home_->fiveStarsShapeCO2->progress(), 0);
    }

    static std::string storedPeople(const Vehicle& car) {
        // `value()` throws when the vehicle has no stored row, which fails the test rather than
        // comparing. A row without the field reads as an empty string.
        return storedRow(car.deviceId).value().peopleNumber.value_or("");
    }
    static std::string storedMode(const Vehicle& car) {
        return storedRow(car.deviceId).value().deviceMode.value_or("");
    }
};

// The vehicle is chosen before any purifier exists. Its settings from the list entry show after a
// zero-length run. The title stays grey (a6a6a6) until the purifier connects and then turns white
// (ffffff).
TEST_F(HomeViewControllerDeviceTest, ChoosingAVehicleShowsItsSettingsThenConnectsItsPurifier) {
    postListconnect(kCar.deviceName);
    runFor(0);
    EXPECT_EQ(chosenVehicle(), kCar.deviceName);
    EXPECT_EQ(home_->carNumberBtn->currentTitle(), kCar.deviceName);
    EXPECT_EQ(home_->carNumberBtn->currentTitleColor(), Tools::getColor("a6a6a6"));
    EXPECT_EQ(home_->userModelabel->text(), kCar.tips);
    EXPECT_EQ(home_->carModeAndPeoples->text(), L("Standard") + "  1-2人");
    EXPECT_EQ(peoplesStr, "1");
    EXPECT_EQ(cardMessage, "1");

    // Made visible before connecting so that the final check proves the connection path hides it
    // again.
    kit::Application::shared().setNetworkActivityIndicatorVisible(true);
    auto purifier = addPurifier(kCar.deviceSn);
    // One second of the manual clock covers the simulated connection with the radio's default
    // timing.
    runFor(1);

    ASSERT_TRUE(purifier->isConnected());
    EXPECT_TRUE(linkActiveIs(purifier));
    EXPECT_EQ(home_->carNumberBtn->currentTitle(), kCar.deviceName);
    EXPECT_EQ(home_->carNumberBtn->currentTitleColor(), Tools::getColor("ffffff"));
    EXPECT_EQ(home_->carIn->text(), L("TemporarilyNoData"));
    auto shown = toasts();
    EXPECT_NE(std::find(shown.begin(), shown.end(), L("BluetoothDeviceIsConnected")), shown.end());
    EXPECT_EQ(notices(), std::vector<std::string>{dashboardtest::bundleName() + L("StartControl")});
    EXPECT_FALSE(indicatorVisible());
}

// The title is made white and the in-car text set to "-" beforehand, so the checks after the
// failed connect show the failure path wrote them. The second run shows the link retries on its
// own, with no new choice of vehicle.
TEST_F(HomeViewControllerDeviceTest, FailedConnectionGreysTheTitleAndTheLinkTriesAgain) {
    auto purifier = addPurifier(kCar.deviceSn);
    purifier->setFailure(kit::ble::SimulatedPeripheral::Step::Connect, true);
    home_->carNumberBtn->setTitleColor(Tools::getColor("ffffff"));
    home_->carIn->setText("-");
    runFor(1);
    EXPECT_FALSE(purifier->isConnected());
    EXPECT_EQ(home_->carNumberBtn->currentTitleColor(), Tools::getColor("a6a6a6"));
    EXPECT_EQ(home_->carIn->text(), L("TemporarilyNoData"));

    purifier->setFailure(kit::ble::SimulatedPeripheral::Step::Connect, false);
    runFor(1);
    EXPECT_TRUE(purifier->isConnected());
}

// The name matches no entry in this user's list. Only the seat suffix shows, peoplesStr falls to
// "0", cardMessage stays unset, and the rows stored for kCar keep the values the set-up wrote.
TEST_F(HomeViewControllerDeviceTest, VehicleMissingFromTheListShowsDefaultsAndStoresNothing) {
    postListconnect("粤B00000");
    runFor(0);
    EXPECT_EQ(home_->carModeAndPeoples->text(), "  1-2人");
    EXPECT_EQ(home_->userModelabel->text(), "");
    EXPECT_EQ(peoplesStr, "0");
    EXPECT_EQ(cardMessage, std::nullopt);
    EXPECT_EQ(storedPeople(kCar), kCar.peopleNumber);
    EXPECT_EQ(storedMode(kCar), kCar.deviceMode);
}

// Each in-car label shows one tenth of the value set here: 12000 becomes 1200 and 350 becomes 35.
TEST_F(HomeViewControllerDeviceTest, SessionQueriesThenInstructsThenPollsEverySecond) {
    TWWeatherData::sharedWeatherData().nubrisaParticlePm03.set("12000");
    TWWeatherData::sharedWeatherData().nubrisaParticlePm25.set("350");
    NotificationRecorder recorder({"switchOpen", "switchOff"});

    auto purifier = startSession();

    // Each query is answered once, so it stops; the control is on, so the instruction follows.
    EXPECT_EQ(countOf(purifier, kFilterQuery), 1);
    EXPECT_EQ(countOf(purifier, kStatusQuery), 1);
    EXPECT_EQ(countOf(purifier, kInstruction), 1);
    EXPECT_EQ(recorder.names(), std::vector<std::string>{"switchOpen"});
    EXPECT_TRUE(isControlOpen);
    EXPECT_EQ(kit::UserDefaults::standard().stringForKey("num"), "0");

    // Steady state: the poll alone, once a second, and the in-car figures on the views.
    purifier->clearTranscript();
    // Five seconds on the manual clock give exactly five polls, with no query or instruction among
    // them.
    runFor(5);
    EXPECT_EQ(purifier->commands(), std::vector<std::string>(5, kPoll));
    EXPECT_FLOAT_EQ(home_->fiveStarsShapePM25->progress(), 0.3f);
    EXPECT_FLOAT_EQ(home_->fiveStarsShapeCO2->progress(), 0.3f);
    EXPECT_EQ(home_->pm25Lable->text(), "PM2.5");
    EXPECT_EQ(home_->co2lable->text(), "CO2");
    EXPECT_EQ(home_->carInPm03Lable->text(), "1200");
    EXPECT_EQ(home_->carInPM25Lable->text(), "35");
    EXPECT_FALSE(home_->carInPm03TitleLable->isHidden());
    EXPECT_FALSE(home_->carInPm25TitleLable->isHidden());

    // A new share shows at the next poll.
    purifier->setRunningShare(sim::SimulatedPurifier::Loop::Outer, 80);
    // The new share is only read at the next poll, so one more second passes before the rings
    // change.
    runFor(1);
    EXPECT_NEAR(home_->fiveStarsShapePM25->progress(), 0.48, 1e-6);
    EXPECT_NEAR(home_->fiveStarsShapeCO2->progress(), 0.12, 1e-6);
}

// `controlOn` is what the simulated purifier reports when its status is queried. `laterQueries` is
// how many status queries the test expects after the transcript is cleared.
struct ControlCase {
    bool controlOn;
    // Status queries in the six seconds after the first answer.
    int laterQueries;
};

// Gives the instance names "On" and "Off" to the parameterized tests and to PrintTo.
const char* nameOf(const ControlCase& c) { return c.controlOn ? "On" : "Off"; }

// GoogleTest calls this to print the parameter in failure messages, in place of a dump of its
// bytes.
void PrintTo(const ControlCase& c, std::ostream* out) { *out << nameOf(c); }

class HomeViewControllerControlTest : public HomeViewControllerDeviceTest,
                                      public testing::WithParamInterface<ControlCase> {};

TEST_P(HomeViewControllerControlTest, StatusQueryStopsOnlyWhenTheControlIsReportedOn) {
    const ControlCase& c = GetParam();
    NotificationRecorder recorder({"switchOpen"});
    auto purifier = addPurifier(kCar.deviceSn);
    purifier->setControlOn(c.controlOn);
    // Gives the outdoor level that the instruction carries. Without one, the instruction goes out
    // with an empty split and is never acknowledged.
    qualityIndexStr = "1";
    postListconnect(kCar.deviceName);
    runFor(4);
    ASSERT_TRUE(purifier->isConnected());

    EXPECT_EQ(isControlOpen, c.controlOn);
    EXPECT_EQ(recorder.count("switchOpen"), c.controlOn ? 1 : 0);
    if (!c.controlOn) {
        EXPECT_EQ(home_->carInModel->text(), L("SystemShutdownMode"));
    }
    purifier->clearTranscript();
    // With the control off, the status query repeats every two seconds, so three repetitions fit
    // in the 5.9 s window. With it on, the query stopped at its first answer and none fall in the
    // window.
    runFor(5.9);
    EXPECT_EQ(countOf(purifier, kStatusQuery), c.laterQueries);
    EXPECT_EQ(countOf(purifier, kInstruction) > 0 || countOf(purifier, kPoll) > 0, c.controlOn)
        << "instructed and polled only with the control on";
}

INSTANTIATE_TEST_SUITE_P(States, HomeViewControllerControlTest,
                         testing::Values(ControlCase{true, 0}, ControlCase{false, 3}),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// With every reply dropped, both queries repeat two seconds apart. Once replies flow again, two
// seconds let each query be answered. The next six seconds must then add no query, while polls run
// because the instruction was answered.
TEST_F(HomeViewControllerDeviceTest, LostRepliesAreRepeatedEveryTwoSecondsUntilAnswered) {
    qualityIndexStr = "1";
    postListconnect(kCar.deviceName);
    auto purifier = addPurifier(kCar.deviceSn);
    purifier->dropAllReplies(true);
    runFor(7);
    ASSERT_TRUE(purifier->isConnected());

    // The spacing must be 2.0 within 1e-6. The manual clock makes the gaps exact, so any drift or
    // extra send breaks the match.
    for (const auto& command : {kFilterQuery, kStatusQuery}) {
        auto times = timesOf(purifier, command);
        ASSERT_GE(times.size(), 3u) << command;
        for (std::size_t k = 1; k < times.size(); ++k) {
            EXPECT_NEAR(times[k] - times[k - 1], 2.0, 1e-6) << command;
        }
    }

    purifier->dropAllReplies(false);
    runFor(2);
    // The counts are taken after replies resume. The checks six seconds later show that both
    // queries stopped once answered.
    const int filterQueries = countOf(purifier, kFilterQuery);
    const int statusQueries = countOf(purifier, kStatusQuery);
    runFor(6);
    EXPECT_EQ(countOf(purifier, kFilterQuery), filterQueries);
    EXPECT_EQ(countOf(purifier, kStatusQuery), statusQueries);
    EXPECT_GE(countOf(purifier, kPoll), 5) << "the instruction was answered and the poll runs";
}

// `minutes` is the filter value the purifier reports, `tag` and `messageKey` identify the expected
// alert, and `stage` is what the alert's button stores under "num".
struct FilterCase {
    int minutes;
    int tag;
    const char* messageKey;
    const char* stage;
};

std::string nameOf(const FilterCase& c) { return "Stage" + std::string(c.stage); }

void PrintTo(const FilterCase& c, std::ostream* out) { *out << nameOf(c); }

class HomeViewControllerFilterTest : public HomeViewControllerDeviceTest,
                                     public testing::WithParamInterface<FilterCase> {};

TEST_P(HomeViewControllerFilterTest, ReminderButtonStoresTheStageAndStageThreeSwitchesOff) {
    const FilterCase& c = GetParam();
    NotificationRecorder recorder({"setDisCtr", "switchOff"});
    // Reset so a stage left from an earlier test cannot change which alert is shown.
    kit::UserDefaults::standard().setObject("num", "0");
    auto purifier = addPurifier(kCar.deviceSn);
    purifier->setFilterMinutes(c.minutes);
    qualityIndexStr = "1";
    postListconnect(kCar.deviceName);
    runFor(4);

    auto alert = kit::Interaction::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), c.tag);
    EXPECT_EQ(alert->title(), L("FilterReplacementRemind"));
    EXPECT_EQ(alert->message(), L(c.messageKey));
    // Showing the alert stores nothing. Only pressing its button writes the stage.
    EXPECT_EQ(kit::UserDefaults::standard().stringForKey("num"), "0") << "stored by the button";

    purifier->clearTranscript();
    // Presses the alert's first button, which both stores the stage and, for stage three, starts
    // the switch-off.
    ASSERT_TRUE(kit::Interaction::pressAlertButton(0));
    EXPECT_EQ(kit::UserDefaults::standard().stringForKey("num"), c.stage);
    runFor(1);
    // Stage three is recognised by its tag of 6. Only that case disables the control, writes the
    // "ban" control data to the purifier and answers with switchOff.
    const bool stageThree = c.tag == 6;
    EXPECT_EQ(recorder.count("setDisCtr"), stageThree ? 1 : 0);
    EXPECT_EQ(countOf(purifier, dashboardtest::controlData("ban")), stageThree ? 1 : 0);
    EXPECT_EQ(recorder.count("switchOff"), stageThree ? 1 : 0) << "the purifier's switch-off";
}

INSTANTIATE_TEST_SUITE_P(Stages, HomeViewControllerFilterTest,
                         testing::Values(FilterCase{347, 4, "ScreenTimeRemind1", "1"},
                                         FilterCase{356, 5, "ScreenTimeRemind2", "2"},
                                         FilterCase{400, 6, "ScreenTimeRemind3", "3"}),
                         [](const auto& info) { return nameOf(info.param); });

// Timeline of each case: the post comes at 0. At 0.2 s the mode acknowledgement arrives and a mode
// change is posted. At 0.45 s nothing has been written yet. At 0.55 s, past the half second, the
// switch command is written first and the held mode change follows it.
TEST_F(HomeViewControllerDeviceTest, SwitchCommandsGoOutHalfASecondLaterWithThePollPaused) {
    NotificationRecorder recorder({"switchOpen", "switchOff"});
    auto purifier = startSession();

    struct Case {
        const char* notification;
        const char* command;
        const char* answerNotification;
        bool controlOpen;
    };
    // Disabling runs first and enabling second, so the purifier ends with its control on for the
    // checks after the loop.
    for (const Case& c : {Case{"setDisCtr", "ban", "switchOff", false},
                          Case{"setEnCtr", "enable", "switchOpen", true}}) {
        SCOPED_TRACE(c.notification);
        purifier->clearTranscript();
        recorder.clear();
        post(c.notification);
        // The screen is not held up: the post returns at once and nothing is written yet.
        EXPECT_TRUE(purifier->commands().empty());
        runFor(0.2);
        // Within the half second a mode acknowledgement resumes the poll and the user changes
        // the mode: both wait for the switch command.
        ASSERT_TRUE(purifier->sendRaw(">S-ComfL2!"));
        post("modeChange", ">Set-ComfL2!");
        runFor(0.25);
        EXPECT_TRUE(purifier->commands().empty()) << "the line is quiet, the command waits";
        runFor(0.1);
        ASSERT_FALSE(purifier->commands().empty());
        EXPECT_EQ(purifier->commands()[0], dashboardtest::controlData(c.command));
        EXPECT_EQ(countOf(purifier, dashboardtest::controlData(c.command)), 1);
        EXPECT_EQ(countOf(purifier, ">Set-ComfL2!"), 1) << "held, not lost";
        EXPECT_EQ(recorder.count(c.answerNotification), 1);
        EXPECT_EQ(isControlOpen, c.controlOpen);
        // Three seconds let the answer and the following traffic settle before the next case
        // clears the transcript.
        runFor(3);
    }
    // Switched on again: instructed, acknowledged and polled.
    EXPECT_EQ(countOf(purifier, kInstruction), 1);
    EXPECT_GE(countOf(purifier, kPoll), 2);
}

// The ways a purifier session ends while a switch command holds the line.
enum class SessionEnd { VehicleChange, Disconnection, BluetoothOff, LogOut };

// Names the instances of the session-end test. The fallback after the switch is only reached for a
// value outside the four listed.
const char* nameOf(SessionEnd end) {
    switch (end) {
        case SessionEnd::VehicleChange:
            return "VehicleChange";
        case SessionEnd::Disconnection:
            return "Disconnection";
        case SessionEnd::BluetoothOff:
            return "BluetoothOff";
        case SessionEnd::LogOut:
            return "LogOut";
    }
    return "Unknown";
}

void PrintTo(SessionEnd end, std::ostream* out) { *out << nameOf(end); }

class HomeViewControllerSessionEndTest : public HomeViewControllerDeviceTest,
                                         public testing::WithParamInterface<SessionEnd> {};

// Timeline: the enable is posted at 0 and the mode change at 0.1 s, and the session ends at 0.2 s,
// before the switch command's half second. Neither held write may then reach either purifier.
TEST_P(HomeViewControllerSessionEndTest, WritesHeldForASwitchCommandEndWithTheirSession) {
    addVehicle(kOtherCar);
    auto first = startSession();
    // The second purifier belongs to the other vehicle, so it stays unconnected until that vehicle
    // is chosen.
    auto second = addPurifier(kOtherCar.deviceSn);
    runFor(0.5);
    ASSERT_FALSE(second->isConnected()) << "not the chosen vehicle's purifier";

    // Control on, then a mode change while the switch command waits for its half second.
    post("setEnCtr");
    runFor(0.1);
    post("modeChange", ">Set-ComfL4!");
    runFor(0.1);
    ASSERT_EQ(countOf(first, ">Set-ComfL4!"), 0) << "held behind the switch command";
    first->clearTranscript();
    second->clearTranscript();

    // The session ends; the next one starts well within the half second.
    const Vehicle* next = &kCar;
    switch (GetParam()) {
        case SessionEnd::VehicleChange:
            postListconnect(kOtherCar.deviceName);
            next = &kOtherCar;
            break;
        case SessionEnd::Disconnection:
            first->disconnect();
            break;
        case SessionEnd::BluetoothOff:
            // Bluetooth is off for only 0.02 s and back on well before the half second ends.
            radio_.radio().setState(kit::ble::ManagerState::PoweredOff);
            runFor(0.02);
            radio_.radio().setState(kit::ble::ManagerState::PoweredOn);
            break;
        // Follows the log-out's order: the user's list and the choice are emptied before the stop
        // notifications are posted. The same list is then set again and a vehicle chosen at once.
        case SessionEnd::LogOut:
            NBUserModel::sharedInstance().setUserCarListArray(std::nullopt);
            chooseVehicle(std::nullopt);
            home_->clearViewShowInfo();
            post("stopLine");
            post("stopscan");
            // The next user (here the same) chooses the vehicle at once.
            NBUserModel::sharedInstance().setUserCarListArray(
                NBUserModel::CarList{vehicleEntry(kCar), vehicleEntry(kOtherCar)});
            postListconnect(kCar.deviceName);
            break;
    }
    // Three seconds let the next session connect and pass the point where the held switch command
    // would have been written.
    runFor(3);

    // Only a vehicle change moves to the other vehicle's purifier. The other three paths reconnect
    // the first one.
    const auto& nextPurifier = next == &kCar ? first : second;
    ASSERT_TRUE(nextPurifier->isConnected()) << "the next session has a purifier to write to";
    for (const auto& purifier : {first, second}) {
        EXPECT_EQ(countOf(purifier, ">Set-ComfL4!"), 0) << purifier->identifier();
        EXPECT_EQ(countOf(purifier, dashboardtest::controlData("enable")), 0)
            << purifier->identifier();
    }
    // Mode 2 and the stored "L2" show the held L4 change never reached a purifier, and the
    // displayed mode was not set to L4.
    EXPECT_EQ(nextPurifier->mode(), 2);
    EXPECT_EQ(storedMode(*next), "L2");
    EXPECT_NE(home_->lvs, "L4");
}

INSTANTIATE_TEST_SUITE_P(Paths, HomeViewControllerSessionEndTest,
                         testing::Values(SessionEnd::VehicleChange, SessionEnd::Disconnection,
                                         SessionEnd::BluetoothOff, SessionEnd::LogOut),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// No weather reply and no stored record leave qualityIndexStr without a level. Five seconds let
// the instruction repeat at least twice without acknowledgement.
TEST_F(HomeViewControllerDeviceTest, WithoutAnOutdoorLevelTheInstructionWaitsForOne) {
    // No weather reply and no stored one yet: no level.
    postListconnect(kCar.deviceName);
    auto purifier = addPurifier(kCar.deviceSn);
    runFor(5);
    ASSERT_TRUE(purifier->isConnected());

    // Without a level there is no split, which the purifier leaves unanswered.
    const std::string noSplit = ">Set-AQI:10,,!";
    EXPECT_GE(countOf(purifier, noSplit), 2);
    EXPECT_EQ(countOf(purifier, kPoll), 0) << "not acknowledged, so no poll";

    // The weather arrives: the next repetition carries its level and is acknowledged.
    qualityIndexStr = "2";
    runFor(2);
    EXPECT_EQ(countOf(purifier, ">Set-AQI:12,227,133!"), 1);
    // The count of instructions without a level is taken after the level arrives. The later check
    // shows none were sent after that.
    const int withoutLevel = countOf(purifier, noSplit);
    runFor(3);
    EXPECT_EQ(countOf(purifier, ">Set-AQI:12,227,133!"), 1) << "acknowledged, so stopped";
    EXPECT_EQ(countOf(purifier, noSplit), withoutLevel);
    EXPECT_GE(countOf(purifier, kPoll), 2);
}

// Stage three is stored directly through saveNSUserDefaults. The enable is refused with a
// switchOff carrying the message shown, and two polls in two seconds show the poll kept running.
TEST_F(HomeViewControllerDeviceTest, StageThreeRefusesToSwitchOn) {
    auto purifier = startSession();
    home_->saveNSUserDefaults("3");
    NotificationRecorder recorder({"switchOff"});
    purifier->clearTranscript();

    post("setEnCtr");
    runFor(2);

    ASSERT_EQ(recorder.count("switchOff"), 1);
    EXPECT_EQ(recorder.named("switchOff")[0].userInfo,
              (kit::Value{{"message", "为了您的健康，请到店更换过滤器"}}));
    EXPECT_FALSE(isControlOpen);
    EXPECT_EQ(countOf(purifier, dashboardtest::controlData("enable")), 0);
    EXPECT_EQ(countOf(purifier, kPoll), 2) << "the poll was not paused";
}

// Replies are delayed three seconds, so the poll stays paused for the whole 2.9 s window after the
// mode change is written.
TEST_F(HomeViewControllerDeviceTest, ModeChangePausesThePollUntilTheModeIsAcknowledged) {
    auto purifier = startSession();
    purifier->setReplyDelay(3);
    runFor(0.5);
    purifier->clearTranscript();

    post("modeChange", ">Set-ComfL3!");
    runFor(0.05);
    EXPECT_EQ(purifier->commands(), std::vector<std::string>{">Set-ComfL3!"});
    runFor(2.9);
    EXPECT_EQ(countOf(purifier, kPoll), 0) << "paused until the acknowledgement";

    // Once replies are immediate, the acknowledgement restarts the poll. L3 is expected to map to
    // modeType 2, the Comfortable label, and a stored "L3".
    purifier->setReplyDelay(0);
    runFor(3);
    EXPECT_GE(countOf(purifier, kPoll), 2) << "resumed by the acknowledgement";
    EXPECT_EQ(home_->lvs, "L3");
    EXPECT_EQ(modeType, 2);
    EXPECT_EQ(home_->carModeAndPeoples->text(), L("Comfortable") + "  1-2人");
    EXPECT_EQ(storedMode(kCar), "L3");
}

// Two passengers change the instruction right away. Six more seconds must bring no repetition,
// because the first one was acknowledged.
TEST_F(HomeViewControllerDeviceTest, PeoplesIsInstructedUntilAcknowledged) {
    auto purifier = startSession();
    purifier->clearTranscript();

    post("peoples", 2);
    runFor(0.05);
    // Group B at level 1 and AQI 0: outer 280, inner 80.
    ASSERT_FALSE(purifier->commands().empty());
    EXPECT_EQ(purifier->commands()[0], ">Set-AQI:21,280,080!");
    runFor(6);
    EXPECT_EQ(countOf(purifier, ">Set-AQI:21,280,080!"), 1) << "stopped by the acknowledgement";
    EXPECT_EQ(peopleInt, 2);
    EXPECT_EQ(home_->carModeAndPeoples->text(), L("Standard") + "  3-5人");
    EXPECT_EQ(storedPeople(kCar), "2");
}

// Out of range for six seconds, the change is kept but nothing is written. It goes out after
// reconnection.
TEST_F(HomeViewControllerDeviceTest, PeoplesWhileDisconnectedWritesNothingUntilAPurifierAnswers) {
    auto purifier = startSession();
    purifier->setInRange(false);
    runFor(1);
    purifier->clearTranscript();

    post("peoples", 2);
    runFor(6);
    EXPECT_TRUE(purifier->commands().empty());

    purifier->setInRange(true);
    runFor(5);
    ASSERT_TRUE(purifier->isConnected());
    // The count after reconnecting is the base. Four more seconds with no increase show the
    // instruction was acknowledged and stopped.
    const int instructions = countOf(purifier, ">Set-AQI:21,280,080!");
    EXPECT_GE(instructions, 1);
    runFor(4);
    EXPECT_EQ(countOf(purifier, ">Set-AQI:21,280,080!"), instructions) << "answered, so stopped";
    EXPECT_EQ(peopleInt, 2);
}

// A disconnection resets the in-car display, greys the title, closes the control, and posts
// switchOff before disTimer, in that order. It also adds one EndControl notice and leaves timeTemp
// valid. The link then reconnects on its own within three seconds.
TEST_F(HomeViewControllerDeviceTest, DisconnectionResetsTheDisplayKeepsTheTimersAndReconnects) {
    auto purifier = startSession();
    ASSERT_TRUE(home_->timeTemp && home_->timeTemp->isValid());
    NotificationRecorder recorder({"switchOff", "disTimer"});
    // Cleared so that the notices checked below come only from the disconnection.
    kit::LocalNotificationCenter::shared().reset();

    purifier->disconnect();
    runFor(0.05);

    expectInCarDisplayReset();
    EXPECT_EQ(home_->carInPm03Lable->text(), "暂无数据");
    EXPECT_EQ(home_->carInPM25Lable->text(), "暂无数据");
    EXPECT_TRUE(home_->carInPm03TitleLable->isHidden());
    EXPECT_EQ(home_->carNumberBtn->currentTitleColor(), Tools::getColor("a6a6a6"));
    auto shown = toasts();
    EXPECT_NE(std::find(shown.begin(), shown.end(), L("ConnectionHasBeenDisconnected")),
              shown.end());
    EXPECT_FALSE(isControlOpen);
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"switchOff", "disTimer"}));
    EXPECT_EQ(recorder.named("switchOff")[0].userInfo,
              (kit::Value{{"message", L("closeTheIntelligentControl")}}));
    // The disTimer notification must carry the dashboard itself as its object.
    EXPECT_EQ(recorder.named("disTimer")[0].object.identity(), home_.get());
    EXPECT_EQ(notices(),
              std::vector<std::string>{dashboardtest::bundleName() + L("EndControl") + "！"});
    EXPECT_TRUE(home_->timeTemp->isValid()) << "no timer is stopped";

    purifier->clearTranscript();
    runFor(3);
    ASSERT_TRUE(purifier->isConnected()) << "the link scans again at once";
    EXPECT_EQ(home_->carNumberBtn->currentTitleColor(), Tools::getColor("ffffff"));
    EXPECT_EQ(notices().back(), dashboardtest::bundleName() + L("StartControl"));
    EXPECT_GE(countOf(purifier, kPoll), 1) << "the poll kept ticking and reaches it again";
}

// Powering the radio off produces the same switchOff, disTimer and EndControl notice as a
// disconnection. Powering it on again reconnects within two seconds.
TEST_F(HomeViewControllerDeviceTest, BluetoothSwitchedOffIsHandledAsADisconnection) {
    auto purifier = startSession();
    NotificationRecorder recorder({"switchOff", "disTimer"});
    kit::LocalNotificationCenter::shared().reset();

    radio_.radio().setState(kit::ble::ManagerState::PoweredOff);
    runFor(0.5);

    EXPECT_FALSE(purifier->isConnected());
    expectInCarDisplayReset();
    EXPECT_FALSE(isControlOpen);
    EXPECT_EQ(recorder.count("switchOff"), 1);
    EXPECT_EQ(recorder.count("disTimer"), 1);
    auto shown = notices();
    EXPECT_NE(
        std::find(shown.begin(), shown.end(), dashboardtest::bundleName() + L("EndControl") + "！"),
        shown.end());

    radio_.radio().setState(kit::ble::ManagerState::PoweredOn);
    runFor(2);
    EXPECT_TRUE(purifier->isConnected());
}

// A purifier whose serial matches no vehicle becomes the link's active peripheral but is never
// connected, and the chosen vehicle is unchanged.
TEST_F(HomeViewControllerDeviceTest, ForeignPurifierIsFollowedButNeverConnected) {
    auto foreign = addPurifier("NB-9999");
    runFor(2);

    EXPECT_FALSE(foreign->isConnected());
    EXPECT_TRUE(linkActiveIs(foreign));
    EXPECT_EQ(chosenVehicle(), kCar.deviceName);
}

// An unnamed device must not post switchOff, add a notice or show a toast. A normal session
// afterwards adds exactly one StartControl notice.
TEST_F(HomeViewControllerDeviceTest, UnnamedDeviceNeitherResetsTheDashboardNorFloodsNotices) {
    NotificationRecorder recorder({"switchOff", "disTimer"});
    radio_.radio().add(sim::makeUnnamedDevice("unnamed"));
    runFor(2);
    EXPECT_EQ(recorder.count("switchOff"), 0);
    EXPECT_TRUE(notices().empty());
    EXPECT_TRUE(toasts().empty());

    // The chosen vehicle's purifier is still found among them.
    auto purifier = startSession();
    EXPECT_TRUE(purifier->isConnected());
    EXPECT_EQ(notices(), std::vector<std::string>{dashboardtest::bundleName() + L("StartControl")});
}

// Neither serial module becomes the purifier: the first stays unconnected with the title grey. The
// second arrives at 0.5 s, while the purifier's one-second connection is under way, and must not
// take the session.
TEST_F(HomeViewControllerDeviceTest, AModuleThatNamesItselfOnceConnectedNeverBecomesThePurifier) {
    NotificationRecorder recorder({"switchOff", "disTimer"});
    const std::vector<std::string> connectedNotice{dashboardtest::bundleName() +
                                                   L("StartControl")};
    // A serial module offering FFE0 that gives its name only once connected, and no purifier.
    auto module = sim::makeUnnamedDevice("module", "HC-08");
    radio_.radio().add(module);
    runFor(2);
    EXPECT_FALSE(module->isConnected());
    EXPECT_TRUE(notices().empty());
    EXPECT_TRUE(toasts().empty());
    EXPECT_EQ(home_->carNumberBtn->currentTitleColor(), Tools::getColor("a6a6a6"));
    radio_.radio().remove(module);

    // Another one whose connection completes just after the purifier's.
    auto timing = radio_.radio().timing();
    // A one-second connect delay leaves the purifier connecting when the late module appears.
    timing.connectDelay = 1.0;
    radio_.radio().setTiming(timing);
    auto purifier = addPurifier(kCar.deviceSn);
    runFor(0.5);
    auto late = sim::makeUnnamedDevice("late-module", "HC-08");
    radio_.radio().add(late);
    runFor(2);
    ASSERT_TRUE(purifier->isConnected());
    EXPECT_FALSE(late->isConnected());
    EXPECT_TRUE(linkActiveIs(purifier));
    EXPECT_EQ(notices(), connectedNotice);

    // The purifier keeps the session: it gets the commands, and its disconnection is told.
    purifier->clearTranscript();
    post("modeChange", ">Set-ComfL1!");
    runFor(0.05);
    EXPECT_EQ(countOf(purifier, ">Set-ComfL1!"), 1);
    purifier->disconnect();
    runFor(0.05);
    EXPECT_EQ(recorder.count("switchOff"), 1);
    EXPECT_EQ(recorder.count("disTimer"), 1);
}

// The parameter is true when a different vehicle is chosen during the connection and false when
// the same one is chosen again.
class HomeViewControllerRechoiceTest : public HomeViewControllerDeviceTest,
                                       public testing::WithParamInterface<bool> {};

TEST_P(HomeViewControllerRechoiceTest, AVehicleChosenWhileAPurifierConnectsGetsItsOwnPurifier) {
    const bool otherVehicle = GetParam();
    addVehicle(kOtherCar);
    auto timing = radio_.radio().timing();
    timing.connectDelay = 1.0;
    radio_.radio().setTiming(timing);
    qualityIndexStr = "1";
    auto first = addPurifier(kCar.deviceSn);
    auto second = addPurifier(kOtherCar.deviceSn);
    runFor(0.5);
    ASSERT_TRUE(linkActiveIs(first));
    // With the one-second delay, the first purifier is still connecting at 0.5 s when the vehicle
    // is chosen.
    ASSERT_EQ(link()->activePeripheral()->state(), kit::ble::PeripheralState::Connecting);

    postListconnect(otherVehicle ? kOtherCar.deviceName : kCar.deviceName);
    // Connected within 1.1 s, queried again 2 s after the first query that came too early.
    runFor(4);

    // Another vehicle ends the attempt for the first one's purifier; the same vehicle lets it go
    // on.
    const auto& chosen = otherVehicle ? second : first;
    // The purifier of the vehicle not chosen must stay unconnected and must receive no command at
    // all.
    const auto& passed = otherVehicle ? first : second;
    EXPECT_TRUE(chosen->isConnected());
    EXPECT_FALSE(passed->isConnected());
    EXPECT_TRUE(linkActiveIs(chosen));
    EXPECT_GE(countOf(chosen, kStatusQuery), 1);
    EXPECT_TRUE(passed->commands().empty());
}

INSTANTIATE_TEST_SUITE_P(Vehicles, HomeViewControllerRechoiceTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Another" : "TheSame"; });

// Choosing no vehicle comes before the posts. Right after stopLine the indicator is visible, no
// peripheral is active and the control is closed. The purifier stays disconnected until the
// vehicle is chosen again.
TEST_F(HomeViewControllerDeviceTest, LogOutStopsTheSessionUntilAVehicleIsChosenAgain) {
    auto purifier = startSession();
    // The log-out empties the user before it posts.
    chooseVehicle(std::nullopt);

    post("stopLine");
    EXPECT_TRUE(indicatorVisible());
    EXPECT_FALSE(link()->activePeripheral());
    EXPECT_FALSE(isControlOpen);
    post("stopscan");
    runFor(5);
    EXPECT_FALSE(purifier->isConnected());

    postListconnect(kCar.deviceName);
    runFor(2);
    EXPECT_TRUE(purifier->isConnected());
}

// Thirty-one seconds pass the point where the chosen name is cleared. The purifier that appears
// afterwards is followed but not connected until a vehicle is chosen.
TEST_F(HomeViewControllerDeviceTest, NameClearedAfterThirtySecondsConnectsNothingUntilChosenAgain) {
    runFor(31);
    EXPECT_EQ(chosenVehicle(), "");

    auto purifier = addPurifier(kCar.deviceSn);
    runFor(2);
    EXPECT_FALSE(purifier->isConnected());
    EXPECT_TRUE(linkActiveIs(purifier));

    postListconnect(kCar.deviceName);
    runFor(2);
    EXPECT_TRUE(purifier->isConnected());
}

// The foreign purifier is active first. Once the chosen purifier is connecting or connected,
// neither new scans nor a replayed offer of the foreign one may replace it.
TEST_F(HomeViewControllerDeviceTest, LateOffersNeverReplaceThePurifierInUseOrBeingConnected) {
    auto timing = radio_.radio().timing();
    timing.connectDelay = 1.0;
    radio_.radio().setTiming(timing);
    auto foreign = addPurifier("NB-9999");
    runFor(0.5);
    ASSERT_TRUE(linkActiveIs(foreign));
    const auto foreignPeripheral = link()->activePeripheral();

    auto purifier = addPurifier(kCar.deviceSn);
    runFor(0.5);
    EXPECT_TRUE(linkActiveIs(purifier)) << "connecting: the foreign offers are ignored";
    runFor(1);
    ASSERT_TRUE(purifier->isConnected());

    // An offer of the foreign purifier that was queued before the connection.
    home_->peripheralFoundPeripheral_centralManager(foreignPeripheral, link()->centralManger());
    runFor(0);
    EXPECT_TRUE(linkActiveIs(purifier));
    purifier->clearTranscript();
    post("modeChange", ">Set-ComfL1!");
    runFor(0.05);
    EXPECT_EQ(countOf(purifier, ">Set-ComfL1!"), 1);
}

// The mode and passengers changed for the first vehicle are stored for it alone. The other
// vehicle's row keeps "1" and "L2", and its defaults are shown.
TEST_F(HomeViewControllerDeviceTest, ChoosingAnotherVehicleNeverStoresTheLastPurifiersValuesForIt) {
    addVehicle(kOtherCar);
    auto purifier = startSession();
    post("modeChange", ">Set-ComfL4!");
    post("peoples", 2);
    runFor(3);
    ASSERT_EQ(home_->lvs, "L4");
    ASSERT_EQ(peopleInt, 2);
    ASSERT_EQ(storedPeople(kCar), "2");
    ASSERT_EQ(storedMode(kCar), "L4");

    postListconnect(kOtherCar.deviceName);
    runFor(0);

    EXPECT_EQ(storedPeople(kOtherCar), "1");
    EXPECT_EQ(storedMode(kOtherCar), "L2");
    EXPECT_EQ(home_->carModeAndPeoples->text(), L("Standard") + "  1-2人");
    EXPECT_EQ(home_->carNumberBtn->currentTitle(), kOtherCar.deviceName);
}

// A reply of the last purifier that the link handed over just before its session ended: it waits
// on the main queue while the session ends. (One still on its way to the link is dropped there.)
void handOverLate(HomeViewController& home, const std::string& reply) {
    // The reply is delivered straight to the dashboard, as if the link had already passed it on,
    // before the session ends.
    home.receivedDataForPeripheralUUID_data(TWBLETransfer::kCharacteristicUUID, reply);
}

TEST_F(HomeViewControllerDeviceTest, ALateReplyOfTheLastPurifierNeverReachesTheNextVehicle) {
    // The other vehicle seats three to five; its stored settings must survive the last
    // purifier's late mode acknowledgement, instruction acknowledgement and mode answer.
    Vehicle other = kOtherCar;
    // Three to five passengers and L2 are stored for the other vehicle, so that any late write
    // from the last purifier would show as a change.
    other.peopleNumber = "2";
    other.deviceMode = "L2";
    addVehicle(other);
    for (const std::string reply : {">S-ComfL4!", ">S14Set-OK!", ">G14ComfL4!"}) {
        SCOPED_TRACE(reply);
        auto purifier = startSession();
        handOverLate(*home_, reply);
        postListconnect(other.deviceName);
        runFor(0.5);

        EXPECT_EQ(storedMode(other), "L2");
        EXPECT_EQ(storedPeople(other), "2");
        EXPECT_EQ(home_->lvs, "");
        EXPECT_EQ(home_->carModeAndPeoples->text(), L("Standard") + "  3-5人");

        // The purifier is removed so the next iteration's startSession begins without it.
        radio_.radio().remove(purifier);
        runFor(0.5);
    }
}

TEST_F(HomeViewControllerDeviceTest, ALateReplyAfterTheLogOutLeavesNothingRunning) {
    // Each reply would start something of the session again: the control reported on (a toast
    // in the left menu and the instruction timer), an instruction acknowledged (the status
    // poll), the filter worn (an alert), a share (the rings).
    addVehicle(kOtherCar);
    // One reply per iteration, each delivered just before the log-out that follows.
    const std::string replies[] = {dashboardtest::controlData("enable-F"),
                                   dashboardtest::controlData("setControlStatus-E-F"),
                                   ">S11Set-OK!", ">Get:400!", ">GInt050!"};
    for (const std::string& reply : replies) {
        SCOPED_TRACE(reply);
        auto purifier = startSession();
        NotificationRecorder recorder({"switchOpen"});

        // The log-out as the settings screen runs it.
        handOverLate(*home_, reply);
        NBUserModel::sharedInstance().setUserCarListArray(std::nullopt);
        chooseVehicle(std::nullopt);
        home_->clearViewShowInfo();
        post("stopLine");
        post("stopscan");
        purifier->clearTranscript();
        runFor(3);

        EXPECT_EQ(recorder.count("switchOpen"), 0);
        EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
        // Each of the six timer slots must be empty or no longer valid after the log-out.
        for (const auto* slot : {&home_->timersys, &home_->pmcTimer, &home_->timer,
                                 &home_->timerAQI, &home_->timerGetAqi, &home_->timeTemp}) {
            EXPECT_FALSE(*slot && (*slot)->isValid());
        }
        EXPECT_TRUE(purifier->commands().empty());
        // The rings stay at zero, so a late share was not applied.
        EXPECT_EQ(home_->fiveStarsShapePM25->progress(), 0);
        const auto shown = toasts();
        EXPECT_EQ(std::find(shown.begin(), shown.end(), L("TheModeSettingSuccess")),
                  shown.end());
        EXPECT_FALSE(isControlOpen);

        // The next user's purifier reports its control off: nothing is instructed.
        radio_.radio().remove(purifier);
        NBUserModel::sharedInstance().setUserCarListArray(
            NBUserModel::CarList{vehicleEntry(kOtherCar)});
        postListconnect(kOtherCar.deviceName);
        auto next = addPurifier(kOtherCar.deviceSn);
        next->setControlOn(false);
        runFor(5);
        ASSERT_TRUE(next->isConnected());
        // `rfind(prefix, 0) == 0` tests whether a command starts with the prefix. No command may
        // begin with ">Set-AQI:".
        for (const auto& command : next->commands()) {
            EXPECT_NE(command.rfind(">Set-AQI:", 0), 0u) << command;
        }
        EXPECT_FALSE(isControlOpen);

        // Back to the set-up's user and vehicle for the next case.
        post("stopLine");
        radio_.radio().remove(next);
        NBUserModel::sharedInstance().setUserCarListArray(
            NBUserModel::CarList{vehicleEntry(kCar), vehicleEntry(kOtherCar)});
        kit::UserDefaults::standard().remove("num");
        runFor(0.5);
    }
}

// With the control off, no poll timer runs before the two acknowledgements. They must start one
// timer only: three polls in three seconds, where two timers would give six.
TEST_F(HomeViewControllerDeviceTest, TwoAcknowledgementsInARowStartOnePoll) {
    // Control off: no instruction of its own, so no poll before the two replies.
    auto purifier = addPurifier(kCar.deviceSn);
    purifier->setControlOn(false);
    qualityIndexStr = "1";
    postListconnect(kCar.deviceName);
    runFor(2);
    ASSERT_TRUE(purifier->isConnected());
    ASSERT_FALSE(home_->timeTemp && home_->timeTemp->isValid());

    ASSERT_TRUE(purifier->sendRaw(">S11Set-OK!"));
    ASSERT_TRUE(purifier->sendRaw(">S11Set-OK!"));
    runFor(1.5);
    purifier->clearTranscript();
    runFor(3);
    EXPECT_EQ(countOf(purifier, kPoll), 3) << "one poll timer, once a second";
}

TEST_F(HomeViewControllerDeviceTest, AnyEntryOfTheChosenNameCanNameItsPurifier) {
    // A second entry under the same vehicle name, with another purifier.
    addVehicle({kCar.deviceName, "NB-0005", "105"});
    auto purifier = addPurifier("NB-0005");
    runFor(1);
    EXPECT_TRUE(purifier->isConnected());
}

// A vehicle added with "0" as its fourth field, at outdoor level 3. The fixed split is instructed
// once and acknowledged, cardMessage reads "0", and the PM2.5 ring is filled fd5758.
TEST_F(HomeViewControllerDeviceTest, WithoutAnActiveServiceTheFixedSplitIsInstructed) {
    const Vehicle freeCar{"粤B00000", "NB-0003", "103", "0"};
    addVehicle(freeCar);
    qualityIndexStr = "3";
    postListconnect(freeCar.deviceName);
    auto purifier = addPurifier(freeCar.deviceSn);
    runFor(5);
    ASSERT_TRUE(purifier->isConnected());

    // One or two passengers at level 3, whatever the AQI: outer 110, inner 250.
    EXPECT_EQ(countOf(purifier, ">Set-AQI:13,110,250!"), 1) << "acknowledged, so stopped";
    EXPECT_EQ(cardMessage, "0");
    EXPECT_EQ(home_->fiveStarsShapePM25->fillColor(), Tools::getColor("fd5758"));
    EXPECT_GE(countOf(purifier, kPoll), 2);
}

TEST_F(HomeViewControllerDeviceTest, ModeQueryPausesThePollUntilItIsAnswered) {
    auto purifier = startSession();
    // A three-second reply delay keeps each query unanswered for the whole 2.9 s window.
    purifier->setReplyDelay(3);
    runFor(0.5);
    purifier->clearTranscript();

    // The vehicle list came from the server.
    home_->insureSendWithMsgGetAqi();
    runFor(2.9);
    // The queries fall at 0 and 2 s, so two fit in the window.
    EXPECT_EQ(countOf(purifier, ">Get-AQI!"), 2) << "asked at once, then every 2 s";
    EXPECT_EQ(countOf(purifier, kPoll), 0) << "each query pauses the poll";

    purifier->setReplyDelay(0);
    runFor(4);
    // Once answered, the query timer is invalidated, the query count stays at two and the poll
    // resumes.
    EXPECT_FALSE(home_->timerGetAqi->isValid());
    EXPECT_EQ(countOf(purifier, ">Get-AQI!"), 2);
    EXPECT_GE(countOf(purifier, kPoll), 3) << "resumed by the answer";
}

}  // namespace
