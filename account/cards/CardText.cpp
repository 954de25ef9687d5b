#include "account/cards/CardText.h"

#include <algorithm>
#include <chrono>

namespace cardtext {

namespace {

// About the years 1843 and 2096: far enough for any card, and near enough that the time left
// until such a date (a difference of nanoseconds from now) is never out of range.
constexpr long long kClockLimitSeconds = 4'000'000'000LL;

bool allDigits(std::string_view text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string textOf(const kit::Value& entry, std::string_view key) {
    const kit::Value* value = kit::lookup(entry, key);
    return value ? kit::describe(*value) : std::string();
}

bool ServiceCard::isCard() const {
    return code == kTimesCard || code == kMonthCard || code == kSeasonCard ||
           code == kHalfYearCard || code == kYearCard;
}

const char* ServiceCard::nameKey() const {
    switch (code) {
        case kTimesCard:
            return "TimesCard";
        case kMonthCard:
            return "MonthCard";
        case kSeasonCard:
            return "SeasonCard";
        case kHalfYearCard:
            return "HalfYearCard";
        case kYearCard:
            return "YearCard";
        default:
            return "";
    }
}

const char* ServiceCard::unitKey() const { return code == kTimesCard ? "Time" : "Day"; }

ServiceCard serviceCardOf(const kit::Value& entry) {
    ServiceCard card;
    const kit::Value* code = kit::lookup(entry, "cardType");
    card.code = code ? kit::intValue(*code) : 0;
    const kit::Value* total = kit::lookup(entry, "totalCount");
    const kit::Value* used = kit::lookup(entry, "usedCount");
    // Counts are ints; their difference is worked out in 64 bits so that no pair overflows.
    card.usesLeft = static_cast<long long>(total ? kit::intValue(*total) : 0) -
                    static_cast<long long>(used ? kit::intValue(*used) : 0);
    const kit::Value* end = kit::lookup(entry, "endTime");
    card.end = timeFromMillis(end ? kit::longLongValue(*end) : 0);
    return card;
}

kit::TimePoint timeFromMillis(long long milliseconds) {
    const long long seconds =
        std::clamp(milliseconds / 1000, -kClockLimitSeconds, kClockLimitSeconds);
    return kit::TimePoint(std::chrono::seconds(seconds));
}

std::string yuanWithCents(const kit::Value& entry, std::string_view key) {
    std::string text = textOf(entry, key);
    if (allDigits(text)) text += ".00";
    return text;
}

}  // namespace cardtext
