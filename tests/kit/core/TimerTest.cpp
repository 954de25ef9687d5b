/*
 * Tests for Timer, run on a TaskEnvironment whose virtual clock moves only when runFor advances
 * it, so every firing time can be checked exactly. The fixture's recorder turns a callback into a
 * log of elapsed seconds, and each test schedules timers, runs the clock forward, and compares the
 * logs with the expected dates. Timers are created through the static schedule functions and never
 * added to the loop by hand, because scheduling is what makes the loop run them. Several tests
 * also check which calls keep a timer valid and which end it for good.
 */
#include "kit/core/Timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/core/ManualClockRunLoop.h"
#include "kit/core/Queue.h"
#include "kit/core/RunLoop.h"
#include "kit/core/Semaphore.h"
#include "kit/core/TaskEnvironment.h"

namespace kit {
namespace {

class TimerTest : public testing::Test {
protected:
    // Turns seconds since the environment's start into an absolute TimePoint, so fireDate() can be
    // compared exactly; at(2.0) is the default start plus two seconds.
    TimePoint at(double seconds) const { return ManualClockRunLoop::defaultStart() + fromSeconds(seconds); }

    // A callback that notes the virtual time of each firing.
    Timer::Callback recorder(std::vector<double>& times) {
        // Holds times by reference, so the vector must outlive the timer's last firing; each test
        // declares its vector before scheduling the timer that writes to it.
        return [this, &times](Timer&) { times.push_back(env.elapsedSeconds()); };
    }

    // Owns the virtual clock that elapsedSeconds, now and runFor read and advance.
    TaskEnvironment env;
};

TEST_F(TimerTest, RepeatingAndOneShotFireOnTheirDates) {
    std::vector<double> repeating;
    std::vector<double> oneShot;
    auto every2s = Timer::scheduleRepeating(2.0, recorder(repeating));
    auto after05s = Timer::scheduleOneShot(0.5, recorder(oneShot));
    // A repeating timer's first date is one interval after it is scheduled, not at once.
    EXPECT_EQ(every2s->fireDate(), at(2.0));

    // Over seven virtual seconds the 2 s timer fires at 2, 4 and 6, and its next date moves to 8.
    env.runFor(7.0);
    EXPECT_EQ(repeating, (std::vector<double>{2.0, 4.0, 6.0}));
    EXPECT_EQ(oneShot, (std::vector<double>{0.5}));
    EXPECT_TRUE(every2s->isValid());
    // A one-shot timer becomes invalid after its single firing.
    EXPECT_FALSE(after05s->isValid());
    EXPECT_EQ(every2s->fireDate(), at(8.0));
}

TEST_F(TimerTest, EqualFireDatesFireInTheOrderTheyWereSet) {
    std::vector<std::string> fired;
    auto a = Timer::scheduleOneShot(1.0, [&](Timer&) { fired.push_back("a"); });
    auto b = Timer::scheduleOneShot(1.0, [&](Timer&) { fired.push_back("b"); });
    auto c = Timer::scheduleOneShot(0.5, [&](Timer&) { fired.push_back("c"); });
    // c, due at 0.5 s, comes first; a and b share 1.0 s and fire in the order they were scheduled.
    env.runFor(1.0);
    EXPECT_EQ(fired, (std::vector<std::string>{"c", "a", "b"}));

    fired.clear();
    auto d = Timer::scheduleOneShot(1.0, [&](Timer&) { fired.push_back("d"); });
    auto e = Timer::scheduleOneShot(1.0, [&](Timer&) { fired.push_back("e"); });
    // Setting a date again, even the same value, puts d behind e, which already holds that date.
    d->setFireDate(e->fireDate());  // set again: now behind e
    env.runFor(1.0);
    EXPECT_EQ(fired, (std::vector<std::string>{"e", "d"}));
}

TEST_F(TimerTest, FireRunsTheCallbackAtOnce) {
    std::vector<double> repeating;
    std::vector<double> oneShot;
    auto every2s = Timer::scheduleRepeating(2.0, recorder(repeating));
    auto once = Timer::scheduleOneShot(2.0, recorder(oneShot));
    env.runFor(1.0);

    // fire() runs both callbacks at once at 1 s, outside their schedules.
    every2s->fire();
    once->fire();
    EXPECT_EQ(repeating, (std::vector<double>{1.0}));
    EXPECT_EQ(oneShot, (std::vector<double>{1.0}));
    EXPECT_FALSE(once->isValid());

    // The repeating timer keeps its schedule; the one-shot timer never fires again.
    env.runFor(2.0);
    // The manual fire left the repeating timer's 2 s date alone, so it fires on its grid again at
    // 2.
    EXPECT_EQ(repeating, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(oneShot, (std::vector<double>{1.0}));
    // fire() on an invalid timer runs nothing.
    once->fire();
    EXPECT_EQ(oneShot.size(), 1u);
}

TEST_F(TimerTest, PauseByDistantFutureAndResumeByNow) {
    std::vector<double> fired;
    auto poll = Timer::scheduleRepeating(1.0, recorder(fired));
    env.runFor(1.5);
    ASSERT_EQ(fired, (std::vector<double>{1.0}));

    // distantFuture parks the timer without invalidating it: ten seconds pass with no firing.
    poll->setFireDate(Timer::distantFuture());
    env.runFor(10.0);
    EXPECT_EQ(fired.size(), 1u);
    EXPECT_TRUE(poll->isValid());
    EXPECT_EQ(poll->fireDate(), Timer::distantFuture());

    // Setting the date to now resumes at 11.5, and the next firings follow every second from that
    // new date.
    poll->setFireDate(env.now());
    env.runFor(2.0);
    EXPECT_EQ(fired, (std::vector<double>{1.0, 11.5, 12.5, 13.5}));
}

TEST_F(TimerTest, InvalidateInsideItsOwnCallbackStopsIt) {
    int calls = 0;
    auto sentinel = std::make_shared<int>(0);
    // The callback holds its own copy of sentinel, so the int stays alive after the test resets
    // its pointer; the increment after invalidate() checks that the running callback is not
    // destroyed beneath itself.
    auto timer = Timer::scheduleRepeating(2.0, [&calls, sentinel](Timer& self) {
        if (++calls == 2) self.invalidate();
        // Still safe to touch what the callback captured after invalidating.
        ++*sentinel;
    });
    sentinel.reset();
    env.runFor(20.0);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(timer->isValid());
    // Once invalid, neither fire() nor a new fire date brings the timer back.
    timer->fire();
    timer->setFireDate(env.now());
    env.runFor(5.0);
    EXPECT_EQ(calls, 2);
}

TEST_F(TimerTest, OneShotIsAlreadyInvalidInsideItsCallback) {
    bool validInside = true;
    // The returned pointer is discarded; the timer still fires because the loop keeps a scheduled
    // timer alive.
    Timer::scheduleOneShot(0.5, [&](Timer& self) { validInside = self.isValid(); });
    env.runFor(1.0);
    // A one-shot timer is already invalid while its callback runs.
    EXPECT_FALSE(validInside);
}

TEST_F(TimerTest, LoopKeepsAScheduledTimerAliveAndReleasesItWhenInvalidated) {
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<Timer> weak;
    {
        // The only outside strong pointer leaves scope here, so the three firings prove the loop
        // holds the timer.
        auto timer = Timer::scheduleRepeating(1.0, [captured](Timer&) { ++*captured; });
        weak = timer;
    }
    env.runFor(3.0);
    EXPECT_EQ(*captured, 3);
    ASSERT_FALSE(weak.expired());

    // invalidate() drops the loop's reference, which destroys the timer and its callback, leaving
    // captured with one owner.
    weak.lock()->invalidate();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(captured.use_count(), 1);
}

TEST_F(TimerTest, LateRepeatingTimerFiresOnceThenKeepsItsGrid) {
    std::vector<double> fired;
    auto timer = Timer::scheduleRepeating(1.0, recorder(fired));
    // The main thread is blocked from 0.5 s to 3.7 s: the firings at 1, 2 and 3 are missed.
    RunLoop::postAfter(0.5, [] { Semaphore().wait(3.2); });
    env.runFor(5.0);
    EXPECT_EQ(fired, (std::vector<double>{3.7, 4.0, 5.0}));
}

TEST_F(TimerTest, TimerArmedFromASerialQueueFiresOnTheMainThread) {
    Queue link("test.link");
    std::shared_ptr<Timer> timer;
    bool onMain = false;
    // The timer is made on the queue's thread, yet its callback must run on the main thread, and
    // only at 30 s.
    link.async([&] { timer = Timer::scheduleOneShot(30.0, [&](Timer&) { onMain = RunLoop::isMainThread(); }); });
    env.runFor(29.0);
    EXPECT_FALSE(onMain);
    env.runFor(1.0);
    EXPECT_TRUE(onMain);
}

TEST_F(TimerTest, CarriesItsUserInfo) {
    std::string seen;
    // The third argument becomes the timer's userInfo, read back as a string.
    Timer::scheduleOneShot(0, [&](Timer& timer) { seen = timer.userInfo().get<std::string>(); }, "YES");
    env.runFor(0);
    EXPECT_EQ(seen, "YES");
}

TEST_F(TimerTest, ZeroIntervalRepeatingTimerDoesNotHangTheLoop) {
    int calls = 0;
    // A zero interval must not make the loop spin at one instant; the test expects a bounded
    // count, ten firings in one millisecond.
    auto timer = Timer::scheduleRepeating(0, [&](Timer&) { ++calls; });
    env.runFor(0.001);
    EXPECT_EQ(calls, 10);
}

}  // namespace
}  // namespace kit
