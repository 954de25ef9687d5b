// The dashboard's reply handler: how each purifier text is classified, the in-car figures, the
// suspension, fast-clean and shutdown displays, the filter reminders and the level words.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "DashboardTestSupport.h"
#include "app/Localization.h"
#include "app/store/Tools.h"
#include "kit/core/RunLoop.h"
#include "kit/core/Timer.h"

namespace {

using dashboardtest::controlData;
using dashboardtest::kCar;
using dashboardtest::Vehicle;

// A vehicle of the same user without an active service.
const Vehicle kFreeCar{"粤B00000", "NB-0002", "102", "0"};

// The counting labels' placeholder once reset.
constexpr const char* kNoCount = "暂无数据";

// Wraps NBLocalizedString in a std::string so expectations can compare it with label text and
// append suffixes with +.
std::string L(const char* key) { return NBLocalizedString(key); }

// Each test drives handleDeviceReply directly and judges it only by what it leaves behind: label
// texts, ring progress and tint, timers, toasts, alerts, the "num" user default and shared
// variables such as isControlOpen, levelText and cardMessage.
class RepliesTest : public dashboardtest::DashboardTest {
protected:
    // std::nullopt stands for a reply without text; the classification table expects it to change
    // nothing.
    void reply(std::optional<std::string> text) { home_->handleDeviceReply(text); }

    HomeViewController& home() { return *home_; }

    // Every command timer running, the status poll armed and paused, the views and variables
    // holding values no reply writes, so each effect of a reply shows.
    void arrangeSentinels() {
        // The five command starters run first, and the loop is turned once with runFor(0) before
        // the status poll is armed, so snapshot() later sees every timer valid and the poll's fire
        // date in the distant future.
        auto& h = home();
        h.insureSendWithMsg();
        h.insureSendWithMsgPMCTime();
        h.insureSendWithGDMsg();
        h.insureSendWithAqiMsg();
        h.insureSendWithMsgGetAqi();
        runFor(0);
        h.insureSendWithProgress();
        // Pausing the poll makes its resumption visible, because observe() reports "mode ack" when
        // the fire date has moved to now or earlier.
        h.timeTemp->setFireDate(kit::Timer::distantFuture());
        // "-" is a value no reply writes, so any branch that rewrites one of these labels changes
        // the snapshot.
        for (const auto& label :
             {h.carIn, h.carInModel, h.carInSecond, h.pm25Lable, h.co2lable, h.carModeAndPeoples}) {
            label->setText("-");
        }
        // Counts of "7" with visible captions let a suspension reply that resets the counts be
        // told apart, since the reset puts kNoCount in the labels and hides the captions.
        h.carInPm03Lable->setText("7");
        h.carInPM25Lable->setText("7");
        h.carInPm03TitleLable->setHidden(false);
        h.carInPm25TitleLable->setHidden(false);
        // Both rings start at 0.5, so a figures reply that sets other values and a display that
        // sets 0 both show.
        h.fiveStarsShapePM25->setProgress(0.5);
        h.fiveStarsShapeCO2->setProgress(0.5);
        // modeType 2 with "L3" matches what an unknown mode acknowledgement leaves. The control
        // flag starts open so that a switch-off shows.
        isControlOpen = true;
        modeType = 2;
        h.lvs = "L3";
        levelText = "-";
        // Alerts left from an earlier case would inflate the alert count and hide a new filter
        // reminder.
        for (auto& alert : kit::AlertView::visibleAlerts()) {
            alert->dismissWithClickedButtonIndex(0, kit::Animated::No);
        }
        // A filter reply below the first stage writes "0" here, so starting from "1" makes that
        // write visible.
        kit::UserDefaults::standard().setObject("num", "1");
    }

    // Gathers every effect a reply can have. The defaulted == compares all fields, so observe()
    // returns "none" only when nothing at all changed.
    struct Snapshot {
        std::vector<std::string> texts;
        std::vector<bool> hidden;
        std::vector<double> rings;
        // Only the PM2.5 ring's fill colour is recorded; the level tests set and check the tint on
        // that ring alone.
        kit::Color tint;
        bool controlOpen;
        int people;
        int mode;
        std::string lvs;
        // Optional, so an absent value and an empty string stay distinct.
        std::optional<std::string> level;
        std::optional<std::string> card;
        std::optional<std::string> num;
        // Held in the order timersys, pmcTimer, timer, timerAQI, timerGetAqi, timeTemp; a timer
        // that was never created counts as not valid.
        std::vector<bool> timersValid;
        kit::TimePoint pollDate;
        std::size_t toasts;
        std::size_t alerts;
        bool operator==(const Snapshot&) const = default;
    };

    Snapshot snapshot() {
        auto& h = home();
        Snapshot s;
        // The two counting labels are converted to std::shared_ptr<kit::Label> because a braced
        // list deduces only one element type. The order of the list fixes each index of texts.
        for (const auto& label :
             {h.carIn, h.carInModel, h.carInSecond, h.pm25Lable, h.co2lable, h.carModeAndPeoples,
              std::shared_ptr<kit::Label>(h.carInPm03Lable),
              std::shared_ptr<kit::Label>(h.carInPM25Lable)}) {
            s.texts.push_back(label->text());
        }
        s.hidden = {h.carInPm03TitleLable->isHidden(), h.carInPm25TitleLable->isHidden()};
        s.rings = {h.fiveStarsShapePM25->progress(), h.fiveStarsShapeCO2->progress()};
        s.tint = h.fiveStarsShapePM25->fillColor();
        s.controlOpen = isControlOpen;
        s.people = peopleInt;
        s.mode = modeType;
        s.lvs = h.lvs;
        s.level = levelText;
        s.card = cardMessage;
        s.num = kit::UserDefaults::standard().stringForKey("num");
        for (const auto& t :
             {h.timersys, h.pmcTimer, h.timer, h.timerAQI, h.timerGetAqi, h.timeTemp}) {
            s.timersValid.push_back(t && t->isValid());
        }
        // The poll's fire date is kept as well as its validity, since resuming the poll moves the
        // date while the timer stays valid.
        s.pollDate = h.timeTemp->fireDate();
        // observe() only needs to know whether a toast was added to the dashboard's view, so a
        // count is enough.
        s.toasts = kit::Toast::toastsIn(h.view()).size();
        s.alerts = kit::AlertView::visibleAlerts().size();
        return s;
    }

    // Which branch ran, told from its effects alone.
    std::string observe(const Snapshot& before, const dashboardtest::NotificationRecorder& posts) {
        auto& h = home();
        const Snapshot after = snapshot();
        if (posts.count("switchOff")) return "control off";
        if (posts.count("switchOpen")) return "control on";
        if (h.carInModel->text() == L("SystemShutdownMode")) return "status off";
        if (after.toasts > before.toasts) return "instruction ack";
        // In these cases the displays leave this label empty and the sentinel is "-", so "PM2.5"
        // marks the figures branch.
        if (h.pm25Lable->text() == "PM2.5") {
            char text[64];
            // Two decimals are kept. For example, ">GInt070!" yields 0.18 and 0.42, which match
            // 0.6 × (1 − 0.70) and 0.6 × 0.70 for the two rings.
            std::snprintf(text, sizeof text, "figures %.2f/%.2f", after.rings[0], after.rings[1]);
            return text;
        }
        // leadingInt keeps the number before the seconds word, so "120" followed by L("Seconds")
        // reads as 120; a text that does not start with a digit gives 0.
        const std::string seconds = std::to_string(kit::leadingInt(h.carInSecond->text()));
        if (h.carInModel->text() == L("NubrisaSelf-controlSuspension")) {
            // A reset replaces the sentinel "7" with kNoCount, while "GO" and "GA" replies keep
            // the counts.
            const bool reset = h.carInPm03Lable->text() == kNoCount;
            return "suspension " + seconds + (reset ? " reset" : "");
        }
        if (h.carInModel->text() == L("FastCycleClean")) return "fast clean " + seconds;
        // pmcTimer was started by arrangeSentinels, and a filter reply stops it.
        if (!h.pmcTimer->isValid()) return "filter";
        // A mode answer stops the AQI query timer.
        if (!h.timerGetAqi->isValid()) return "mode answer";
        // A mode acknowledgement resumes the paused poll by bringing its fire date to now or
        // earlier.
        if (h.timeTemp->fireDate() <= kit::RunLoop::now()) return "mode ack";
        // Any other change means a branch wrote something the checks above cannot attribute.
        return after == before ? "none" : "unexpected change";
    }

    // Outdoor counts arrive as strings in the shared weather data. The two spreads scale how far
    // each in-car estimate moves from one tenth of its outdoor count, as worked through in the
    // figures test.
    void setOutdoorCounts(std::string pm03, std::string pm25, int spread03, int spread25) {
        auto& weather = TWWeatherData::sharedWeatherData();
        weather.nubrisaParticlePm03.set(std::move(pm03));
        weather.nubrisaParticlePm25.set(std::move(pm25));
        home().randomPm03Int = spread03;
        home().randomPm25Int = spread25;
    }
};

// Every case starts from the same sentinels, so one reply's effects never leak into the next
// case's observation.
TEST_F(RepliesTest, ClassifiesEachTextByTheFirstTestThatHolds) {
    struct Case {
        std::optional<std::string> text;
        std::string branch;
    };
    // Length is the guard in each family. ">S12Set-OK!" has 11 characters and is acknowledged,
    // while 10 or 12 are ignored. ">GInt070!" has 9 and shows figures, but ">GInt0700!" with 10
    // matches nothing, and ">GInt07000!" with 11 falls to the mode answer.
    const Case cases[] = {
        // Control replies, compared whole.
        {controlData("ban-F"), "control off"},
        {controlData("setControlStatus-E-F"), "control on"},
        {controlData("enable-F"), "control on"},
        {controlData("setControlStatus-D-F"), "status off"},
        {controlData("ban-F") + " ", "none"},
        {"ban-F", "none"},
        // Instruction acknowledgement: ">S" and 11 characters, ahead of the mode tests.
        {">S12Set-OK!", "instruction ack"},
        {">S-ComfL12!", "instruction ack"},
        {">S12Set-OK", "none"},
        {">S12Set-OK!!", "none"},
        // Status replies: ">G" or "G" with 9, 6 or 7 characters.
        {">GInt070!", "figures 0.18/0.42"},
        {">GInt05", "figures 0.30/0.30"},
        {">GInt5", "figures 0.00/0.60"},
        {">GOut070!", "figures 0.42/0.18"},
        {"GI0120", "suspension 120 reset"},
        {"GI030!", "suspension 30 reset"},
        {"GO030!", "suspension 30"},
        {"GA12345", "suspension 12345"},
        {">GF045!", "fast clean 45"},
        {">Get:345!", "filter"},
        {">Get:34", "none"},
        {">Get:3456", "filter"},
        {">Get:345", "none"},
        {">GN/A!", "none"},
        {"G12345678", "none"},
        {">GInt0700!", "none"},
        // Mode acknowledgement.
        {">S-ComfL2!", "mode ack"},
        {">S-ComfL5!", "mode ack"},
        // Mode answer: ">G" and 11 characters, even when it looks like a status reply.
        {">G12ComfL2!", "mode answer"},
        {">GInt07000!", "mode answer"},
        {">G12ComfL2", "none"},
        // Nothing.
        {"", "none"},
        {std::nullopt, "none"},
        {"S12Set-OK!!", "none"},
        // Lengths count characters, not bytes; one beyond U+FFFF counts twice.
        {">S中文字", "none"},
        {">S1中Set-OK!", "instruction ack"},
        {">S12Set-O\xF0\x9F\x98\x80", "instruction ack"},
        {">S12Set-OK\xF0\x9F\x98\x80", "none"},
        {"GI中文字!", "suspension 0 reset"},
        {">GInt中", "figures 0.60/0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(no text)"));
        arrangeSentinels();
        const Snapshot before = snapshot();
        // Listens only for the two control notification names, which observe() checks before
        // anything else.
        dashboardtest::NotificationRecorder posts({"switchOff", "switchOpen"});
        reply(c.text);
        EXPECT_EQ(observe(before, posts), c.branch);
    }
}

TEST_F(RepliesTest, ControlRepliesRecordTheStateAndDriveTheirTimers) {
    // The switch-off notification carries this localized text under "message".
    const std::string message = L("closeTheIntelligentControl");
    {
        arrangeSentinels();
        dashboardtest::NotificationRecorder posts({"switchOff", "switchOpen"});
        reply(controlData("ban-F"));
        EXPECT_FALSE(isControlOpen);
        EXPECT_FALSE(home().timersys->isValid());
        ASSERT_EQ(posts.count("switchOff"), 1);
        const auto posted = posts.named("switchOff").front();
        // The poster is the dashboard itself, compared by identity.
        EXPECT_EQ(posted.object.identity(), home_.get());
        EXPECT_EQ(posted.userInfo, (kit::Value{{"message", message}}));
    }
    for (const char* key : {"setControlStatus-E-F", "enable-F"}) {
        SCOPED_TRACE(key);
        arrangeSentinels();
        // Starting from closed control and a stopped instruction timer makes both the flag change
        // and the restart observable.
        isControlOpen = false;
        home().timer->invalidate();
        dashboardtest::NotificationRecorder posts({"switchOff", "switchOpen"});
        reply(controlData(key));
        EXPECT_TRUE(isControlOpen);
        EXPECT_FALSE(home().timersys->isValid());
        ASSERT_EQ(posts.names(), std::vector<std::string>{"switchOpen"});
        EXPECT_EQ(posts.named("switchOpen").front().object.identity(), home_.get());
        EXPECT_TRUE(posts.named("switchOpen").front().userInfo.is_null());
        // The restart is checked only after one turn of the loop.
        runFor(0);
        ASSERT_TRUE(home().timer);
        EXPECT_TRUE(home().timer->isValid()) << "the instruction is repeated until acknowledged";
    }
    {
        arrangeSentinels();
        dashboardtest::NotificationRecorder posts({"switchOff", "switchOpen"});
        reply(controlData("setControlStatus-D-F"));
        EXPECT_FALSE(isControlOpen);
        // Unlike "ban-F" and the enabling replies, which stop timersys, this one leaves it
        // running.
        EXPECT_TRUE(home().timersys->isValid()) << "the status query keeps asking";
        EXPECT_TRUE(posts.names().empty());
    }
}

TEST_F(RepliesTest, AMissingControlDataKeyMatchesNoReply) {
    // Captured before the key is erased, so the reply text is still the one that used to switch
    // control off.
    const std::string banned = controlData("ban-F");
    home().dataDict.erase("ban-F");
    // A null value must match neither the old text nor an empty reply.
    home().dataDict["enable-F"] = nullptr;
    arrangeSentinels();
    const Snapshot before = snapshot();
    dashboardtest::NotificationRecorder posts({"switchOff", "switchOpen"});
    reply(banned);
    reply("");
    EXPECT_EQ(observe(before, posts), "none");
}

TEST_F(RepliesTest, InCarFiguresFollowTheShareAndTheOutdoorCounts) {
    // Outdoor counts 12345 and 678 give bases of 1234.5 and 67.8, with spreads 40 and 10.
    setOutdoorCounts("12345", "678", 40, 10);
    struct Case {
        std::string text;
        float pm25Ring;
        float co2Ring;
        float pm03Target;
        float pm25Target;
    };
    // Every target fits base + spread × (unclamped PM2.5 ring − 0.3). For ">GOut100!" the ring is
    // 0.6, giving 1234.5 + 40 × 0.3 = 1246.5 and 67.8 + 10 × 0.3 = 70.8. For ">GOut500!" the
    // unclamped value is 3.0, giving 1234.5 + 40 × 2.7 = 1342.5.
    const Case cases[] = {
        {">GInt050!", 0.3f, 0.3f, 1234.5f, 67.8f},
        {">GInt100!", 0.0f, 0.6f, 1222.5f, 64.8f},
        {">GOut100!", 0.6f, 0.0f, 1246.5f, 70.8f},
        {">GOut000!", 0.0f, 0.6f, 1222.5f, 64.8f},
        // A share above 100 keeps the rings on their track; the estimates follow the number.
        {">GOut500!", 0.6f, 0.0f, 1342.5f, 94.8f},
        {">GInt500!", 0.0f, 0.6f, 1126.5f, 40.8f},
        // Shares are floating numbers; one that is not finite in single precision counts as 0.
        {">GInt5.5!", 0.567f, 0.033f, 1245.18f, 70.47f},
        {">GOut.5e2", 0.3f, 0.3f, 1234.5f, 67.8f},
        {">GInt1e39", 0.6f, 0.0f, 1246.5f, 70.8f},
        {">GOut1e40", 0.0f, 0.6f, 1222.5f, 64.8f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        reply(c.text);
        // Half a second lets the counting labels reach their targets before currentValue is read.
        runFor(0.5);
        auto& h = home();
        EXPECT_FLOAT_EQ(h.fiveStarsShapePM25->progress(), c.pm25Ring);
        EXPECT_FLOAT_EQ(h.fiveStarsShapeCO2->progress(), c.co2Ring);
        EXPECT_FLOAT_EQ(h.carInPm03Lable->currentValue(), c.pm03Target);
        EXPECT_FLOAT_EQ(h.carInPM25Lable->currentValue(), c.pm25Target);
    }
}

TEST_F(RepliesTest, InCarFiguresCountOnFromTheShownValue) {
    setOutdoorCounts("12345", "678", 40, 10);
    auto& h = home();
    ASSERT_EQ(h.carInPm03Lable->text(), kNoCount);
    reply(">GInt050!");
    runFor(0.25);
    // Halfway through, the value is about half of 1234.5, so the count starts from 0 rather than
    // from the placeholder text.
    EXPECT_NEAR(h.carInPm03Lable->currentValue(), 1234.5 / 2, 1) << "a placeholder counts from 0";
    runFor(0.25);
    // The label shows the integer part: 1234.5 as "1234" and 67.8 as "67".
    EXPECT_EQ(h.carInPm03Lable->text(), "1234");
    EXPECT_EQ(h.carInPM25Lable->text(), "67");

    reply(">GInt100!");
    runFor(0.25);
    // The second count starts from the shown 1234.5 and heads for 1222.5, so at half time it is
    // near their mean.
    EXPECT_NEAR(h.carInPm03Lable->currentValue(), (1234.5 + 1222.5) / 2, 1);
    runFor(0.25);
    EXPECT_EQ(h.carInPm03Lable->text(), "1222");
}

TEST_F(RepliesTest, InCarFiguresShowTheCaptionsAndTheLevelWord) {
    auto& h = home();
    h.createPmLable(false);
    // Non-empty mode and seconds texts let the figures branch be seen clearing them.
    h.carInModel->setText("x");
    h.carInSecond->setText("x");
    // The level word shown is whatever levelText holds when the reply arrives.
    levelText = L("Good");
    reply(">GOut030!");
    EXPECT_FALSE(h.carInPm03TitleLable->isHidden());
    EXPECT_FALSE(h.carInPm25TitleLable->isHidden());
    EXPECT_EQ(h.carIn->text(), L("Good"));
    EXPECT_EQ(h.carInModel->text(), "");
    EXPECT_EQ(h.carInSecond->text(), "");
    EXPECT_EQ(h.pm25Lable->text(), "PM2.5");
    EXPECT_EQ(h.co2lable->text(), "CO2");

    levelText.reset();
    reply(">GOut030!");
    // Without a level word the label is emptied rather than left as before.
    EXPECT_EQ(h.carIn->text(), "");
}

TEST_F(RepliesTest, SuspensionFastCleanAndShutdownDisplays) {
    setOutdoorCounts("12345", "678", 40, 10);
    struct Case {
        std::string text;
        const char* modeKey;
        std::string seconds;
        bool countsReset;
    };
    const Case cases[] = {
        {"GI030!", "NubrisaSelf-controlSuspension", "30" + L("Seconds"), true},
        {"GO030!", "NubrisaSelf-controlSuspension", "30" + L("Seconds"), false},
        {"GA0120", "NubrisaSelf-controlSuspension", "120" + L("Seconds"), false},
        {">GF045!", "FastCycleClean", "45" + L("Seconds"), false},
        {controlData("ban-F"), "SystemShutdownMode", "", false},
        {controlData("setControlStatus-D-F"), "SystemShutdownMode", "", true},
    };
    auto& h = home();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Counts are brought to 1234 and 67 first, so each display can be seen either keeping or
        // resetting them.
        reply(">GInt050!");
        runFor(0.5);
        ASSERT_EQ(h.carInPm03Lable->text(), "1234");

        reply(c.text);
        EXPECT_EQ(h.carIn->text(), L("TemporarilyNoData"));
        EXPECT_EQ(h.carInModel->text(), L(c.modeKey));
        EXPECT_EQ(h.carInSecond->text(), c.seconds);
        EXPECT_EQ(h.pm25Lable->text(), "");
        EXPECT_EQ(h.co2lable->text(), "");
        EXPECT_EQ(h.fiveStarsShapePM25->progress(), 0);
        EXPECT_EQ(h.fiveStarsShapeCO2->progress(), 0);
        // Among these cases, only "GI" and the "setControlStatus-D-F" shutdown reset the counts
        // and hide the captions.
        EXPECT_EQ(h.carInPm03Lable->text(), c.countsReset ? kNoCount : "1234");
        EXPECT_EQ(h.carInPM25Lable->text(), c.countsReset ? kNoCount : "67");
        EXPECT_EQ(h.carInPm03TitleLable->isHidden(), c.countsReset);
    }
}

TEST_F(RepliesTest, FilterRunningTimeRaisesEachReminderStageOnce) {
    struct Case {
        std::string text;
        std::optional<std::string> numBefore;
        std::optional<std::string> numAfter;
        const char* messageKey;  // nullptr: no reminder
        int tag;
    };
    // num goes back to "0" below 346 (the 345 and 000 cases). 346–349 raise stage 1 while num is
    // "0" or absent, 354–359 raise stage 2 while it is "1", and 360 onward raise stage 3 while it
    // is below "3". A raised reminder leaves num as it was, and ">Get:-01!" leaves "2" untouched.
    const Case cases[] = {
        {">Get:345!", std::nullopt, "0", nullptr, 0},
        {">Get:000!", "3", "0", nullptr, 0},
        {">Get:346!", "0", "0", "ScreenTimeRemind1", 4},
        {">Get:347!", "0", "0", "ScreenTimeRemind1", 4},
        {">Get:347!", "1", "1", nullptr, 0},
        {">Get:349!", std::nullopt, std::nullopt, "ScreenTimeRemind1", 4},
        {">Get:350!", "0", "0", nullptr, 0},
        {">Get:352!", "0", "0", nullptr, 0},
        {">Get:353!", std::nullopt, std::nullopt, nullptr, 0},
        {">Get:354!", "1", "1", "ScreenTimeRemind2", 5},
        {">Get:359!", "2", "2", nullptr, 0},
        {">Get:360!", "2", "2", "ScreenTimeRemind3", 6},
        {">Get:400!", "1", "1", "ScreenTimeRemind3", 6},
        {">Get:999!", "3", "3", nullptr, 0},
        {">Get:-01!", "2", "2", nullptr, 0},
    };
    auto& h = home();
    auto& defaults = kit::UserDefaults::standard();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " after " + c.numBefore.value_or("(none)"));
        for (auto& alert : kit::AlertView::visibleAlerts()) {
            alert->dismissWithClickedButtonIndex(0, kit::Animated::No);
        }
        h.al.reset();
        if (c.numBefore) {
            defaults.setObject("num", *c.numBefore);
        } else {
            defaults.remove("num");
        }
        // The filter query is started first so the reply can be seen stopping it.
        h.insureSendWithMsgPMCTime();
        runFor(0);
        ASSERT_TRUE(h.pmcTimer->isValid());

        reply(c.text);
        EXPECT_FALSE(h.pmcTimer->isValid()) << "the filter query is answered";
        EXPECT_EQ(defaults.stringForKey("num"), c.numAfter);
        const auto alerts = kit::AlertView::visibleAlerts();
        if (!c.messageKey) {
            EXPECT_TRUE(alerts.empty());
            continue;
        }
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0], h.al);
        EXPECT_EQ(alerts[0]->title(), L("FilterReplacementRemind"));
        EXPECT_EQ(alerts[0]->message(), L(c.messageKey));
        EXPECT_EQ(alerts[0]->numberOfButtons(), 1);
        EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), L("know"));
        EXPECT_EQ(alerts[0]->tag(), c.tag);
    }
}

TEST_F(RepliesTest, AFilterReminderIsAnsweredByTheDashboard) {
    reply(">Get:348!");
    ASSERT_EQ(kit::AlertView::visibleAlerts().size(), 1u);
    // Pressing the only button stores "1", and the second 348 reply then raises nothing.
    kit::AlertView::visibleAlerts()[0]->pressButton(0);
    EXPECT_EQ(kit::UserDefaults::standard().stringForKey("num"), "1");
    reply(">Get:348!");
    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty()) << "an acknowledged stage stays quiet";
}

TEST_F(RepliesTest, LevelWordAndRingTintFollowTheLevelAndTheService) {
    addVehicle(kFreeCar);
    const std::string unchanged = "-";
    const std::string vip = L("VIPOptimal") + "⁺";
    struct Case {
        std::optional<std::string> chosen;
        std::optional<std::string> cardBefore;
        std::string digit;
        std::string level;
        const char* tint;
    };
    // For kFreeCar, "x" and "" give the level-0 word but not the level-0 tint, so the word and the
    // tint are not chosen from the same value. With an active service, 0 or a non-digit gives the
    // VIP word, while 4 and 9 give Optimal.
    const Case cases[] = {
        // Without an active service the index is the level itself, within the seven words.
        {kFreeCar.deviceName, "1", "0", vip, "fdd511"},
        {kFreeCar.deviceName, "1", "1", L("Optimal"), "fdd511"},
        {kFreeCar.deviceName, "1", "2", L("Good"), "fd5758"},
        {kFreeCar.deviceName, "1", "4", L("ModeratePollution"), "fd5758"},
        {kFreeCar.deviceName, "1", "6", L("SeriousPollution"), "fd5758"},
        {kFreeCar.deviceName, "1", "7", unchanged, "fd5758"},
        // A character that is not a digit counts as level 0.
        {kFreeCar.deviceName, "1", "x", vip, "fd5758"},
        {kFreeCar.deviceName, "1", "", vip, "fd5758"},
        // With one, the first or the second word.
        {kCar.deviceName, std::nullopt, "0", vip, "fdd511"},
        {kCar.deviceName, std::nullopt, "4", L("Optimal"), "fdd511"},
        {kCar.deviceName, std::nullopt, "9", L("Optimal"), "fdd511"},
        {kCar.deviceName, std::nullopt, "x", vip, "fdd511"},
        // The service state comes from the chosen vehicle's row, kept when none was chosen.
        {std::nullopt, "2", "4", L("Optimal"), "fdd511"},
        {"粤Z99999", "2", "4", L("ModeratePollution"), "fd5758"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.value_or("(none)") + " level " + c.digit);
        chooseVehicle(c.chosen);
        // cardMessage is set after the vehicle is chosen. When no vehicle is chosen, the result
        // follows this preset value.
        cardMessage = c.cardBefore;
        levelText = unchanged;
        home().getlevelWithString(c.digit);
        EXPECT_EQ(levelText, c.level);
        EXPECT_EQ(home().fiveStarsShapePM25->fillColor(), Tools::getColor(c.tint));
    }
}

TEST_F(RepliesTest, InstructionAcknowledgementStopsTheInstructionsAndShowsTheLevel) {
    addVehicle(kFreeCar);
    for (const auto& [car, level] :
         {std::pair{kFreeCar, L("ModeratePollution")}, std::pair{kCar, L("Optimal")}}) {
        SCOPED_TRACE(car.deviceName);
        chooseVehicle(car.deviceName);
        arrangeSentinels();
        // Earlier iterations leave toasts in the same view, so the count is taken relative to this
        // one.
        const auto toastsBefore = kit::Toast::toastsIn(home_->view()).size();
        // The third and fourth characters carry the passenger code and the level digit. "2" gives
        // peopleInt 2, and "4" gives ModeratePollution without a service or Optimal with one.
        reply(">S24Set-OK!");
        runFor(0);
        auto& h = home();
        const auto toasts = kit::Toast::toastsIn(home_->view());
        ASSERT_EQ(toasts.size(), toastsBefore + 1);
        EXPECT_EQ(toasts.back()->text(), L("TheModeSettingSuccess"));
        // The acknowledgement stops both instruction timers and starts the AQI query.
        EXPECT_FALSE(h.timer->isValid());
        EXPECT_FALSE(h.timerAQI->isValid());
        EXPECT_TRUE(h.timerGetAqi->isValid());
        EXPECT_EQ(peopleInt, 2);
        EXPECT_EQ(h.carModeAndPeoples->text(), L("Comfortable") + "  3-5人");
        EXPECT_EQ(levelText, level);
    }

    // Positions count characters: the passenger code and the level sit after ">S" whatever
    // precedes them in bytes.
    chooseVehicle(kFreeCar.deviceName);
    arrangeSentinels();
    peopleInt = 0;
    // Eleven characters in all, though the multi-byte text makes it longer in bytes.
    reply(">S24中文字文字文!");
    runFor(0);
    EXPECT_EQ(peopleInt, 2);
    EXPECT_EQ(levelText, L("ModeratePollution"));
}

TEST_F(RepliesTest, ModeRepliesShowTheModeOnlyForAChosenVehicle) {
    auto& h = home();
    // An empty name leaves no vehicle chosen.
    chooseVehicle("");
    arrangeSentinels();
    reply(">S13Set-OK!");
    reply(">G13ComfL2!");
    runFor(0);
    // Both replies carry passenger code 1 and level 3. The count and the level word still change;
    // only the mode label stays at its sentinel.
    EXPECT_EQ(peopleInt, 1);
    EXPECT_EQ(h.carModeAndPeoples->text(), "-") << "no vehicle, no mode and passengers shown";
    EXPECT_EQ(levelText, L("LightPollution"));

    chooseVehicle(kCar.deviceName);
    // With a vehicle chosen, the answer also resumes the poll and, once the loop runs, stops the
    // AQI query timer.
    reply(">G23ComfL2!");
    EXPECT_LE(h.timeTemp->fireDate(), kit::RunLoop::now()) << "the status poll resumes";
    runFor(0);
    EXPECT_FALSE(h.timerGetAqi->isValid());
    EXPECT_EQ(peopleInt, 2);
    EXPECT_EQ(h.carModeAndPeoples->text(), L("Comfortable") + "  3-5人");
    EXPECT_EQ(levelText, L("Optimal"));
}

TEST_F(RepliesTest, ModeAcknowledgementSetsOnlyKnownModes) {
    auto& h = home();
    struct Case {
        std::string text;
        std::string lvs;
        int mode;
        std::string shown;
    };
    // "L1", "L3" and "L4" map to modes 0, 2 and 3. "L5" and the nine-character ">S-ComfL1" leave
    // the sentinel "L3" and 2, yet still resume the poll and rewrite the label.
    const Case cases[] = {
        {">S-ComfL1!", "L1", 0, L("Fuel")},        {">S-ComfL4!", "L4", 3, L("Eutrophic")},
        {">S-ComfL3!", "L3", 2, L("Comfortable")}, {">S-ComfL5!", "L3", 2, L("Comfortable")},
        {">S-ComfL1", "L3", 2, L("Comfortable")},
    };
    // The poll is armed once, and each case only pauses it again.
    h.insureSendWithProgress();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        h.timeTemp->setFireDate(kit::Timer::distantFuture());
        h.carModeAndPeoples->setText("-");
        reply(c.text);
        EXPECT_LE(h.timeTemp->fireDate(), kit::RunLoop::now()) << "the status poll resumes";
        runFor(0);
        EXPECT_EQ(h.lvs, c.lvs);
        EXPECT_EQ(modeType, c.mode);
        EXPECT_EQ(h.carModeAndPeoples->text(), c.shown + "  1-2人");
    }
}

// The whole dialogue with a purifier: the acknowledgement of the first instruction starts the
// status poll with one query, then one a second; a later acknowledgement resumes it.
TEST_F(RepliesTest, TheStatusPollStartsOnceAndPollsEverySecond) {
    // What the right menu and the weather give the instruction.
    peoplesStr = "1";
    qualityIndexStr = "2";
    auto purifier = connectPurifier();
    // 3.5 seconds of simulated time leaves room for at least three polls after the first
    // acknowledgement.
    runFor(3.5);
    const std::string poll = controlData("readPercentageStatus");
    // Collects the times of commands equal to the poll text, ignoring replies and any other
    // command.
    auto pollTimes = [&] {
        std::vector<double> times;
        for (const auto& exchange : purifier->transcript()) {
            if (exchange.direction == sim::SimulatedPurifier::Exchange::Direction::Command &&
                exchange.text == poll) {
                times.push_back(exchange.time);
            }
        }
        return times;
    };
    const auto times = pollTimes();
    ASSERT_GE(times.size(), 3u);
    for (std::size_t i = 1; i < times.size(); ++i) {
        // Consecutive polls must be one second apart, within 1e-6.
        EXPECT_NEAR(times[i] - times[i - 1], 1.0, 1e-6) << "poll " << i;
    }
    int instructions = 0;
    for (const auto& command : purifier->commands()) {
        // Instructions are the commands beginning ">Set-AQI:"; a count of one means none was
        // repeated after the acknowledgement.
        if (command.starts_with(">Set-AQI:")) ++instructions;
    }
    EXPECT_EQ(instructions, 1) << "the acknowledgement stops the instruction";
    EXPECT_FALSE(home().timer && home().timer->isValid());
    EXPECT_FALSE(home().timerAQI && home().timerAQI->isValid());

    // Paused by a mode change, resumed by its acknowledgement with one query at once.
    purifier->setReplyDelay(1.5);
    // With replies delayed 1.5 s, the poll stays paused from this mode change until the
    // acknowledgement arrives. At 1.4 s no poll has been added, and by 1.6 s exactly one has.
    post("modeChange", std::string(">Set-ComfL3!"));
    const auto pausedCount = pollTimes().size();
    runFor(1.4);
    EXPECT_EQ(pollTimes().size(), pausedCount) << "paused";
    runFor(0.2);
    EXPECT_EQ(pollTimes().size(), pausedCount + 1) << "resumed by the mode acknowledgement";
    // The acknowledgement of ">Set-ComfL3!" leaves lvs at "L3".
    EXPECT_EQ(home().lvs, "L3");
}

}  // namespace
