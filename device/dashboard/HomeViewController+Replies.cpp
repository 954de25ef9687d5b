// The dashboard's side of the purifier's replies: each received text is sorted by a fixed
// sequence of tests, stops the command timer that waited for it and drives the in-car part of
// the screen (rings, counting labels, level word, operating text) and the filter reminders.
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "app/Localization.h"
#include "app/store/NBUserModel.h"
#include "app/store/NuBrisa.h"
#include "app/store/Tools.h"
#include "device/dashboard/Globals.h"
#include "device/dashboard/HomeViewController.h"
#include "device/dashboard/VehicleEntries.h"
#include "device/link/DeviceText.h"
#include "device/weather/TWWeatherData.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/Toast.h"

namespace {

// The rings of the in-car gauge never fill more than this share of their track.
constexpr double kRingLimit = 0.6;

// Filter-reminder alerts are told apart by tag when their button is pressed.
constexpr int kFilterStage1Tag = 4;
constexpr int kFilterStage2Tag = 5;
constexpr int kFilterStage3Tag = 6;

enum class Share { Inner, Outer };
enum class CountReset { Keep, Reset };

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The ControlData text of `key`; a missing key (or one that is not a text) is none, so a
// reply compared with it never matches.
bool equalsControlText(const kit::Value& dataDict, std::string_view key, std::string_view reply) {
    const kit::Value* text = kit::lookup(dataDict, key);
    return text && text->is_string() && text->get_ref<const std::string&>() == reply;
}

// The length of a reply, counted in characters.
std::size_t lengthOf(std::string_view reply) { return DeviceText::characterCount(reply); }

// The number part of a status reply: its prefix and its first "!" removed; a reply without
// "!" is short by design and is padded with "0"s to three characters.
std::string statusNumberText(std::string_view reply, std::string_view prefix) {
    std::string text(reply.substr(prefix.size()));
    if (const auto bang = text.find('!'); bang != std::string::npos) {
        text.erase(bang, 1);
    } else {
        while (lengthOf(text) < 3) text += '0';
    }
    return text;
}

// Status numbers are read like every other integer the purifier sends: leading digits, with
// an optional sign, 0 when there are none.
int statusInt(std::string_view reply, std::string_view prefix) {
    return kit::leadingInt(statusNumberText(reply, prefix));
}

// The share of a running purifier is a floating number ("5.5" per cent); one that is not
// finite in single precision (an exponent beyond its range) counts as 0.
float statusFloat(std::string_view reply, std::string_view prefix) {
    const double number = kit::leadingDouble(statusNumberText(reply, prefix));
    if (!(std::fabs(number) <= std::numeric_limits<float>::max())) return 0;
    return static_cast<float>(number);
}

// A share above 100 (or below 0) would push a ring past its track; NaN counts as empty.
float ringProgress(double progress) {
    if (!(progress > 0)) return 0;
    return static_cast<float>(progress < kRingLimit ? progress : kRingLimit);
}

void setText(const std::shared_ptr<kit::Label>& label, std::string text) {
    if (label) label->setText(std::move(text));
}

void setProgress(const std::shared_ptr<kit::MeterView>& ring, double progress) {
    if (ring) ring->setProgress(progress, kit::Animated::No);
}

void setShown(const std::shared_ptr<kit::Label>& label) {
    if (label) label->setHidden(false);
}

// The store's service message of the last vehicle-list entry named `name`; none when no entry
// matches, the entry has no id or the store has no row for it.
std::optional<std::string> storedCardMessage(const std::string& name) {
    const std::optional<std::string> deviceId = vehicleentries::lastIdNamed(name);
    if (!deviceId) return std::nullopt;
    const std::optional<NuBrisa> row = NuBrisa::fandDeviceForDeviceId(*deviceId);
    return row ? row->message : std::nullopt;
}

bool hasActiveService() { return cardMessage == "1" || cardMessage == "2"; }

// The in-car level word of `index` (0..6), or none outside the list.
std::optional<std::string> inCarLevelWord(int index) {
    static constexpr std::array<std::string_view, 6> kWords = {
        "Optimal",         "Good", "LightPollution", "ModeratePollution", "SeverePollution",
        "SeriousPollution"};
    if (index == 0) return NBLocalizedString("VIPOptimal") + "⁺";
    if (index < 1 || index > static_cast<int>(kWords.size())) return std::nullopt;
    return NBLocalizedString(kWords[static_cast<std::size_t>(index - 1)]);
}

// Work the phone does "on the main queue": at once on the main thread (where the handler and the
// timers run), posted otherwise, and dropped when the dashboard is gone by then.
void onMainQueue(kit::WeakPtr<HomeViewController> weak,
                 std::function<void(HomeViewController&)> work) {
    if (kit::RunLoop::isMainThread()) {
        if (auto* self = weak.get()) work(*self);
        return;
    }
    kit::RunLoop::post([weak, work = std::move(work)] {
        if (auto* self = weak.get()) work(*self);
    });
}

void stopTimer(const std::shared_ptr<kit::Timer>& timer) {
    if (timer && timer->isValid()) timer->invalidate();
}

// The shutdown display; the status-off reply also clears the counting labels.
void showShutdown(HomeViewController& home, CountReset reset) {
    setText(home.carIn, NBLocalizedString("TemporarilyNoData"));
    setText(home.carInModel, NBLocalizedString("SystemShutdownMode"));
    setText(home.carInSecond, "");
    setProgress(home.fiveStarsShapePM25, 0);
    setProgress(home.fiveStarsShapeCO2, 0);
    if (reset == CountReset::Reset) home.createPmLable(false);
    setText(home.pm25Lable, "");
    setText(home.co2lable, "");
}

// The in-car estimates of a running purifier, from the outdoor counts and the share of inner or
// outer air. The single and double precision steps are those of the gauge's original formula.
void showInCarFigures(HomeViewController& home, Share share, float number) {
    const float s = number / 100;
    const float inner = 1 - s;
    const float pm25Share = share == Share::Inner ? inner : s;
    const float co2Share = share == Share::Inner ? s : inner;
    const auto& weather = TWWeatherData::sharedWeatherData();
    const float out03 = kit::floatValue(weather.nubrisaParticlePm03.get().value_or("")) / 10;
    const float out25 = kit::floatValue(weather.nubrisaParticlePm25.get().value_or("")) / 10;
    const double pm03Target = out03 + home.randomPm03Int * (pm25Share - 0.5) * 0.6;
    const double pm25Target = out25 + home.randomPm25Int * (pm25Share - 0.5) * 0.6;

    setProgress(home.fiveStarsShapePM25, ringProgress(pm25Share * 0.6));
    setProgress(home.fiveStarsShapeCO2, ringProgress(co2Share * 0.6));
    if (home.carInPm03Lable) {
        home.carInPm03Lable->countFromCurrentValueTo(static_cast<float>(pm03Target));
    }
    if (home.carInPM25Lable) {
        home.carInPM25Lable->countFromCurrentValueTo(static_cast<float>(pm25Target));
    }
    setShown(home.carInPm03TitleLable);
    setShown(home.carInPm25TitleLable);
    setText(home.carIn, levelText.value_or(""));
    setText(home.carInModel, "");
    setText(home.carInSecond, "");
    setText(home.pm25Lable, "PM2.5");
    setText(home.co2lable, "CO2");
}

void showSeconds(HomeViewController& home, std::string_view modeKey, int seconds) {
    setText(home.carIn, NBLocalizedString("TemporarilyNoData"));
    setText(home.carInModel, NBLocalizedString(modeKey));
    setText(home.carInSecond, std::to_string(seconds) + NBLocalizedString("Seconds"));
}

void showSuspension(HomeViewController& home, CountReset reset, int seconds) {
    showSeconds(home, "NubrisaSelf-controlSuspension", seconds);
    setText(home.pm25Lable, "");
    setText(home.co2lable, "");
    if (reset == CountReset::Reset) home.createPmLable(false);
    setProgress(home.fiveStarsShapePM25, 0);
    setProgress(home.fiveStarsShapeCO2, 0);
}

void showFastClean(HomeViewController& home, int seconds) {
    setProgress(home.fiveStarsShapePM25, 0);
    setProgress(home.fiveStarsShapeCO2, 0);
    setText(home.pm25Lable, "");
    setText(home.co2lable, "");
    showSeconds(home, "FastCycleClean", seconds);
}

struct FilterStage {
    std::string_view num;
    std::string_view messageKey;  // empty: no alert
    int tag;
};

// The reminder stage of a filter running time; none between the stages and below 0.
std::optional<FilterStage> filterStage(int minutes) {
    if (minutes < 0) return std::nullopt;
    if (minutes <= 345) return FilterStage{"0", "", 0};
    if (minutes <= 349) return FilterStage{"1", "ScreenTimeRemind1", kFilterStage1Tag};
    if (minutes <= 353) return std::nullopt;
    if (minutes <= 359) return FilterStage{"2", "ScreenTimeRemind2", kFilterStage2Tag};
    return FilterStage{"3", "ScreenTimeRemind3", kFilterStage3Tag};
}

void remindFilter(HomeViewController& home, int minutes) {
    const std::optional<FilterStage> stage = filterStage(minutes);
    if (!stage || home.readNSUserDefaults() == stage->num) return;
    if (stage->messageKey.empty()) {
        home.saveNSUserDefaults(stage->num);
        return;
    }
    // The stage is stored only when the reminder is acknowledged (its button), so a reminder
    // not yet acknowledged comes back with the next reading.
    std::weak_ptr<kit::AlertViewDelegate> delegate;
    if (auto screen = home.weak_from_this().lock()) {
        delegate = std::static_pointer_cast<HomeViewController>(screen);
    }
    home.al = std::make_shared<kit::AlertView>(
        NBLocalizedString("FilterReplacementRemind"), NBLocalizedString(stage->messageKey),
        delegate, NBLocalizedString("know"), std::vector<std::string>{});
    home.al->show();
    home.al->setTag(stage->tag);
}

}  // namespace

void HomeViewController::handleDeviceReply(const std::optional<std::string>& text) {
    if (!text || text->empty()) return;
    const std::string_view reply = *text;
    const auto weak = weakFactory_.getWeakPtr();

    if (equalsControlText(dataDict, "ban-F", reply)) {
        isControlOpen = false;
        kit::NotificationCenter::defaultCenter().post(
            "switchOff", this, {{"message", NBLocalizedString("closeTheIntelligentControl")}});
        stopTimer(timersys);
        onMainQueue(weak, [](HomeViewController& home) { showShutdown(home, CountReset::Keep); });
        return;
    }
    if (equalsControlText(dataDict, "setControlStatus-E-F", reply) ||
        equalsControlText(dataDict, "enable-F", reply)) {
        kit::NotificationCenter::defaultCenter().post("switchOpen", this);
        isControlOpen = true;
        stopTimer(timersys);
        insureSendWithGDMsg();
        return;
    }
    if (equalsControlText(dataDict, "setControlStatus-D-F", reply)) {
        isControlOpen = false;
        onMainQueue(weak, [](HomeViewController& home) { showShutdown(home, CountReset::Reset); });
        return;
    }
    if (startsWith(reply, ">S") && lengthOf(reply) == 11) {
        kit::Toast::show(view(), NBLocalizedString("TheModeSettingSuccess"));
        stopTimer(timer);
        stopTimer(timerAQI);
        peopleInt = kit::leadingInt(DeviceText::characterAt(reply, 2));
        if (!vehicleentries::chosenName().value_or("").empty()) showModeAndPeople();
        // Arming fires the poll at once, so a freshly armed poll is not resumed as well (that
        // would send a second status query straight away).
        if (timeTemp && timeTemp->isValid()) {
            timeTemp->setFireDate(kit::RunLoop::now());
        } else {
            insureSendWithProgress();
        }
        getlevelWithString(DeviceText::characterAt(reply, 3));
        return;
    }
    const std::size_t length = lengthOf(reply);
    const bool statusLength = length == 9 || length == 6 || length == 7;
    if (((startsWith(reply, ">G") || startsWith(reply, "G")) && statusLength) ||
        reply == ">GN/A!") {
        if (startsWith(reply, ">GInt")) {
            const float share = statusFloat(reply, ">GInt");
            onMainQueue(weak, [share](HomeViewController& home) {
                showInCarFigures(home, Share::Inner, share);
            });
        } else if (startsWith(reply, ">GOut")) {
            const float share = statusFloat(reply, ">GOut");
            onMainQueue(weak, [share](HomeViewController& home) {
                showInCarFigures(home, Share::Outer, share);
            });
        } else if (startsWith(reply, "GI")) {
            const int seconds = statusInt(reply, "GI");
            onMainQueue(weak, [seconds](HomeViewController& home) {
                showSuspension(home, CountReset::Reset, seconds);
            });
        } else if (startsWith(reply, "GO") || startsWith(reply, "GA")) {
            const int seconds = statusInt(reply, reply.substr(0, 2));
            onMainQueue(weak, [seconds](HomeViewController& home) {
                showSuspension(home, CountReset::Keep, seconds);
            });
        } else if (startsWith(reply, ">GF")) {
            const int seconds = statusInt(reply, ">GF");
            onMainQueue(weak,
                        [seconds](HomeViewController& home) { showFastClean(home, seconds); });
        } else if (startsWith(reply, ">Get:") && length == 9) {
            stopTimer(pmcTimer);
            remindFilter(*this, statusInt(reply, ">Get:"));
        }
        return;
    }
    if (startsWith(reply, ">S-ComfL")) {
        if (timeTemp) timeTemp->setFireDate(kit::RunLoop::now());
        static constexpr std::array<std::string_view, 4> kModes = {"L1", "L2", "L3", "L4"};
        for (std::size_t mode = 0; mode < kModes.size(); ++mode) {
            if (reply == ">S-Comf" + std::string(kModes[mode]) + "!") {
                lvs = kModes[mode];
                modeType = static_cast<int>(mode);
            }
        }
        showModeAndPeople();
        return;
    }
    if (startsWith(reply, ">G") && length == 11) {
        stopTimer(timerGetAqi);
        peopleInt = kit::leadingInt(DeviceText::characterAt(reply, 2));
        if (!vehicleentries::chosenName().value_or("").empty()) showModeAndPeople();
        if (timeTemp) timeTemp->setFireDate(kit::RunLoop::now());
        getlevelWithString(DeviceText::characterAt(reply, 3));
    }
}

void HomeViewController::getlevelWithString(std::string_view digit) {
    changeViewPm25Color(digit);
    // The level is the character's integer value, 0 for one that is not a digit. A level beyond
    // the seven words keeps the word shown before rather than reading past the list.
    const int value = kit::leadingInt(digit);
    onMainQueue(weakFactory_.getWeakPtr(), [value](HomeViewController&) {
        const int index = hasActiveService() ? (value == 0 ? 0 : 1) : value;
        if (auto word = inCarLevelWord(index)) levelText = std::move(word);
    });
}

void HomeViewController::changeViewPm25Color(std::string_view digit) {
    if (const std::optional<std::string> name = vehicleentries::chosenName()) {
        cardMessage = storedCardMessage(*name);
    }
    const bool calm = hasActiveService() || digit == "0" || digit == "1";
    onMainQueue(weakFactory_.getWeakPtr(), [calm](HomeViewController& home) {
        if (home.fiveStarsShapePM25) {
            home.fiveStarsShapePM25->setFillColor(Tools::getColor(calm ? "fdd511" : "fd5758"));
        }
    });
}
