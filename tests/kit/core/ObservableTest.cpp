/*
 * Checks Observable<T>. set stores the value and tells each observer the old and the new value.
 * Observers can be removed by token, even mid-notification. A set made inside an observer is told
 * in full before the outer set goes on.
 */
#include "kit/core/Observable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kit {
namespace {

using Change = std::pair<std::string, std::string>;

TEST(Observable, TellsEverySetWithOldAndNewValueEvenWhenEqual) {
    Observable<std::string> quality("Good");
    std::vector<Change> changes;
    quality.observe([&](const std::string& oldValue, const std::string& newValue) {
        changes.emplace_back(oldValue, newValue);
    });
    // Setting an equal value is still told.
    quality.set("Good");
    quality.set("LightPollution");
    EXPECT_EQ(changes, (std::vector<Change>{{"Good", "Good"}, {"Good", "LightPollution"}}));
    EXPECT_EQ(quality.get(), "LightPollution");
}

TEST(Observable, RemovalByTokenAndDuringNotification) {
    Observable<int> aqi(0);
    std::vector<std::string> calls;
    Observable<int>::Token first;
    Observable<int>::Token second;
    first = aqi.observe([&](int, int) {
        calls.push_back("first");
        aqi.removeObserver(first);
        // second is removed before its turn, so only first and third run for set(1).
        aqi.removeObserver(second);
    });
    second = aqi.observe([&](int, int) { calls.push_back("second"); });
    auto third = aqi.observe([&](int, int) { calls.push_back("third"); });

    aqi.set(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));
    aqi.removeObserver(third);
    aqi.set(2);
    EXPECT_EQ(calls.size(), 2u);
}

TEST(Observable, NestedSetIsToldInFullAndOuterObserversSeeTheirOwnChange) {
    Observable<int> value(0);
    std::vector<std::string> calls;
    value.observe([&](int oldValue, int newValue) {
        calls.push_back("a " + std::to_string(oldValue) + "->" + std::to_string(newValue));
        if (newValue == 1) value.set(2);
    });
    value.observe([&](int oldValue, int newValue) {
        calls.push_back("b " + std::to_string(oldValue) + "->" + std::to_string(newValue));
    });
    value.set(1);
    // set(1) calls a with 0->1. Inside a, set(2) tells a and b 1->2, and only then does b get
    // 0->1.
    EXPECT_EQ(calls, (std::vector<std::string>{"a 0->1", "a 1->2", "b 1->2", "b 0->1"}));
    EXPECT_EQ(value.get(), 2);
}

}  // namespace
}  // namespace kit
