#pragma once
// What the service-card centre, the recharge centre and the orders read from the server's
// entries: texts of values, the service card of a vehicle-list entry, and amounts as the server
// gives them.
#include <string>
#include <string_view>

#include "kit/core/Clock.h"
#include "kit/core/Value.h"

namespace cardtext {

// Service-card codes; any other code is the free service.
inline constexpr int kTimesCard = 1;
inline constexpr int kMonthCard = 3;
inline constexpr int kSeasonCard = 5;
inline constexpr int kHalfYearCard = 7;
inline constexpr int kYearCard = 9;

// The text of an entry's value ("300" for 300 and 300.0, "299.5" for 299.5); "" when the entry
// has no such value.
std::string textOf(const kit::Value& entry, std::string_view key);

struct ServiceCard {
    // The integer value of "cardType" (0 when missing or not a number).
    int code = 0;
    // Times card: "totalCount" - "usedCount".
    long long usesLeft = 0;
    // Period cards: "endTime" (milliseconds since 1970) to whole seconds.
    kit::TimePoint end;

    bool isCard() const;
    // "TimesCard", "MonthCard", ... for a card; "" for the free service.
    const char* nameKey() const;
    // "Time" for a times card, "Day" for a period card.
    const char* unitKey() const;
};

ServiceCard serviceCardOf(const kit::Value& entry);

// Milliseconds since 1970 as a point in time, cut toward zero to whole seconds and kept within
// the clock's range.
kit::TimePoint timeFromMillis(long long milliseconds);

// An amount for "￥<amount>.00元": the server's number with ".00" added when it is a whole
// number written without a decimal point ("300" -> "300.00", "299.5" stays "299.5").
std::string yuanWithCents(const kit::Value& entry, std::string_view key);

}  // namespace cardtext
