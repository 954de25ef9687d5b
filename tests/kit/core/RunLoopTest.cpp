/*
 * Checks the run loop behind RunLoop. Under the manual clock, posted work, delayed work and timers
 * share one order: by due time, and FIFO within a time. Virtual time moves only while the main
 * thread runs the loop. Holds taken on the loop keep virtual time still until the work they name
 * is queued, and a hold kept past its bound is reported once to the stall handler. Further tests
 * cover installing and removing the loop, the real-time loop, cross-thread posts and conversion to
 * and from seconds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/Log.h"
#include "kit/core/ManualClockRunLoop.h"
#include "kit/core/Queue.h"
#include "kit/core/RunLoop.h"
#include "kit/core/RunLoopImplementation.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/core/Timer.h"

namespace kit {
namespace {

class RunLoopTest : public testing::Test {
protected:

    // Installs a manual-clock loop for each test; destroying it uninstalls the loop.
    TaskEnvironment env;
    std::vector<std::string> ran;
};

TEST_F(RunLoopTest, RunsWorkInDueOrderAndFifoForEqualDueTimes) {
    RunLoop::postAfter(2.0, [this] { ran.push_back("a@2"); });
    RunLoop::postAfter(1.0, [this] { ran.push_back("b@1"); });
    RunLoop::post([this] { ran.push_back("c@0"); });
    RunLoop::postAfter(1.0, [this] { ran.push_back("d@1"); });
    // A negative delay is due now, so e@0 runs alongside c@0.
    RunLoop::postAfter(-5.0, [this] { ran.push_back("e@0"); });

    env.runFor(0);
    EXPECT_EQ(ran, (std::vector<std::string>{"c@0", "e@0"}));
    env.runFor(1.0);
    // b and d share a due time, so they run in posting order.
    EXPECT_EQ(ran, (std::vector<std::string>{"c@0", "e@0", "b@1", "d@1"}));
    env.runFor(1.0);
    EXPECT_EQ(ran.back(), "a@2");
    EXPECT_DOUBLE_EQ(env.elapsedSeconds(), 2.0);
}

TEST_F(RunLoopTest, VirtualTimeMovesInExactStepsAndOnlyWhenRun) {
    bool ran1s = false;
    RunLoop::postAfter(1.0, [&] { ran1s = true; });
    // Time moves in whole steps. Nine steps of 0.1 s stop short of 1 s, and the tenth lands on it
    // exactly, since fromSeconds(0.1) is 100,000,000 ns.
    for (int i = 0; i < 9; ++i) env.runFor(0.1);
    EXPECT_FALSE(ran1s);
    env.runFor(0.1);
    EXPECT_TRUE(ran1s);
    EXPECT_EQ(env.now(), ManualClockRunLoop::defaultStart() + std::chrono::seconds(1));
}

TEST_F(RunLoopTest, RunsWorkPostedWhileRunningAtItsOwnDueTime) {
    std::vector<double> times;
    RunLoop::postAfter(1.0, [&] {
        times.push_back(env.elapsedSeconds());
        // Posted at 1.0, so it is due at 1.5, still inside runFor(2.0).
        RunLoop::postAfter(0.5, [&] { times.push_back(env.elapsedSeconds()); });
        // Due now, but behind the work already waiting for this moment.
        RunLoop::post([&] { ran.push_back("posted"); });
    });
    RunLoop::postAfter(1.0, [&] { ran.push_back("waiting"); });
    RunLoop::postAfter(5.0, [&] { times.push_back(env.elapsedSeconds()); });

    env.runFor(2.0);
    EXPECT_EQ(times, (std::vector<double>{1.0, 1.5}));
    // "waiting" was queued for 1.0 before "posted" was, so it runs first.
    EXPECT_EQ(ran, (std::vector<std::string>{"waiting", "posted"}));
    EXPECT_DOUBLE_EQ(env.elapsedSeconds(), 2.0);
}

TEST_F(RunLoopTest, TimersAndTasksShareOneOrder) {
    auto timer = Timer::scheduleOneShot(1.0, [this](Timer&) { ran.push_back("timer"); });
    RunLoop::postAfter(1.0, [this] { ran.push_back("task"); });
    RunLoop::postAfter(0.5, [this] { ran.push_back("early"); });
    env.runFor(1.0);
    // The timer and the task share the due time 1.0 and run in the order they were scheduled.
    EXPECT_EQ(ran, (std::vector<std::string>{"early", "timer", "task"}));
}

TEST_F(RunLoopTest, PostFromAnotherThreadReachesTheMainQueue) {
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> posterWasMain{true};
    std::thread poster([&] {
        posterWasMain = RunLoop::isMainThread();
        RunLoop::post([&] { ranOnMain = RunLoop::isMainThread(); });
    });
    // On the manual clock, runUntil also picks up work posted from other threads.
    EXPECT_TRUE(env.runUntil([&] { return ranOnMain.load(); }, 10.0));
    poster.join();
    EXPECT_FALSE(posterWasMain);
    EXPECT_TRUE(RunLoop::isMainThread());
}

TEST_F(RunLoopTest, RunUntilRunsDueWorkWithoutMovingVirtualTime) {
    bool now = false;
    bool later = false;
    RunLoop::post([&] { now = true; });
    RunLoop::postAfter(1.0, [&] { later = true; });
    // With no time allowed, runUntil runs only what is due now. It returns false, since later
    // never ran.
    EXPECT_FALSE(env.runUntil([&] { return later; }, 0));
    EXPECT_TRUE(now);
    EXPECT_FALSE(later);
    EXPECT_DOUBLE_EQ(env.elapsedSeconds(), 0.0);
    EXPECT_TRUE(env.runUntil([&] { return now; }, 0));
}

TEST_F(RunLoopTest, RunningOffTheMainThreadIsRefused) {
    LogCapture capture;
    Queue queue("test.offmain");
    bool queueSawMain = true;
    queue.async([&] {
        queueSawMain = RunLoop::isMainThread();
        // Called off the main thread, runFor logs a refusal and returns without moving time.
        RunLoop::runFor(10.0);
    });
    env.runFor(0);
    EXPECT_FALSE(queueSawMain);
    EXPECT_TRUE(capture.contains("off the main thread"));
    EXPECT_DOUBLE_EQ(env.elapsedSeconds(), 0.0);
}

TEST_F(RunLoopTest, NestedRunsKeepOrderAndTime) {
    RunLoop::postAfter(1.0, [&] {
        ran.push_back("outer");
        // The nested run advances to 2.0, running inner at 1.5. Then the outer work ends and the
        // outer run goes on to 3.0.
        RunLoop::runFor(1.0);
        ran.push_back("outer done");
    });
    RunLoop::postAfter(1.5, [&] { ran.push_back("inner"); });
    RunLoop::postAfter(3.0, [&] { ran.push_back("after"); });
    env.runFor(3.0);
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "inner", "outer done", "after"}));
    EXPECT_DOUBLE_EQ(env.elapsedSeconds(), 3.0);
}

TEST_F(RunLoopTest, RunOnTheManualClockEndsWhenNothingIsLeftOrOnStop) {
    RunLoop::postAfter(100.0, [&] { ran.push_back("late"); });
    // On the manual clock, run jumps to the next due time and returns when nothing is left, here
    // after 100 s.
    RunLoop::run();
    EXPECT_EQ(ran, (std::vector<std::string>{"late"}));
    EXPECT_DOUBLE_EQ(env.elapsedSeconds(), 100.0);

    auto ticker = Timer::scheduleRepeating(1.0, [&](Timer&) {
        ran.push_back("tick");
        // ran already holds "late", so stop comes at the second tick. Stopping does not invalidate
        // the timer.
        if (ran.size() == 3) RunLoop::stop();
    });
    RunLoop::run();
    EXPECT_EQ(ran.size(), 3u);
    EXPECT_TRUE(ticker->isValid());
}

// A stand-in of the test's world: answers on its own thread after some real time, as a server
// over loopback does on a busy machine, and holds the loop's time until its answer is queued.
class SlowWorld {
public:
    // hold_ is declared before thread_, so it is taken before the thread starts. The thread posts
    // the answer before releasing the hold, so the answer is queued before time may move.
    explicit SlowWorld(std::function<void()> answer)
        : hold_(RunLoop::implementation()->hold("the slow world's answer")),
          thread_([this, answer = std::move(answer)] {
              // The machine is busy: the answer takes a while in real time.
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              RunLoop::post(answer);
              hold_.release();
          }) {}
    // Joining here keeps the thread from outliving the hold and the closure it uses.
    ~SlowWorld() { thread_.join(); }

private:
    TimeHold hold_;
    std::thread thread_;
};

TEST_F(RunLoopTest, VirtualTimeWaitsForWorkInFlightBeforeItMoves) {
    enum class Run { For, Forever, SemaphoreWait };
    for (Run run : {Run::For, Run::Forever, Run::SemaphoreWait}) {
        SCOPED_TRACE(static_cast<int>(run));
        ran.clear();
        const TimePoint start = RunLoop::now();
        double answeredAt = -1;
        auto timer = Timer::scheduleOneShot(0.5, [&](Timer&) { ran.push_back("timer"); });
        SlowWorld world([&] {
            ran.push_back("answer");
            answeredAt = toSeconds(RunLoop::now() - start);
        });
        switch (run) {
            case Run::For:
                env.runFor(1);
                break;
            case Run::Forever:
                RunLoop::run();
                break;
            case Run::SemaphoreWait:
                // A wait on the loop's thread that lets serial-queue time pass keeps to the hold too.
                RunLoop::implementation()->runSerialQueuesUntil([] { return false; }, start + fromSeconds(0.2));
                env.runFor(1);
                break;
        }
        // In each mode, the held time keeps the 0.5 s timer from firing before the answer.
        EXPECT_EQ(ran, (std::vector<std::string>{"answer", "timer"}));
        // Main-queue work waits out a semaphore wait on the main thread, as on the phone.
        EXPECT_DOUBLE_EQ(answeredAt, run == Run::SemaphoreWait ? 0.2 : 0.0);
    }
}

TEST_F(RunLoopTest, WorkThatNeverEndsStallsLoudlyAndNamesWhatWasOutstanding) {
    std::vector<std::string> stalls;
    // setStallHandler returns the handler it replaces, which is restored below.
    auto previous = RunLoopImplementation::setStallHandler([&](const std::string& what) { stalls.push_back(what); });
    // A hold kept for more than 100 ms of real time counts as a stall.
    RunLoop::implementation()->setHoldBoundForTesting(std::chrono::milliseconds(100));
    auto hold = RunLoop::implementation()->hold("an HTTP POST of /never/answered");
    env.runFor(1);
    RunLoopImplementation::setStallHandler(std::move(previous));

    ASSERT_EQ(stalls.size(), 1u);
    EXPECT_NE(stalls[0].find("an HTTP POST of /never/answered"), std::string::npos) << stalls[0];
    EXPECT_DOUBLE_EQ(env.elapsedSeconds(), 1.0) << "time goes on without it";
    env.runFor(1);
    EXPECT_EQ(stalls.size(), 1u) << "reported once";
}

// A transfer that never ends while another thread keeps posting (a timer thread, the link's
// queue): each post ends the loop's wait for the hold, and the bound still counts from when the
// hold was taken.
TEST_F(RunLoopTest, AStallIsReportedWithinItsBoundWhileOtherThreadsKeepPosting) {
    std::atomic<bool> posting = true;
    std::vector<std::string> stalls;
    bool postingAtTheStall = false;
    auto previous = RunLoopImplementation::setStallHandler([&](const std::string& what) {
        postingAtTheStall = posting.load();
        stalls.push_back(what);
    });
    RunLoop::implementation()->setHoldBoundForTesting(std::chrono::milliseconds(100));
    auto hold = RunLoop::implementation()->hold("an HTTP POST of /never/answered");
    std::atomic<bool> stalled = false;
    std::thread poster([&] {
        // Ends on its own well after the bound, so that a loop that keeps putting the stall off
        // fails here instead of hanging.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Each post wakes the loop. The poster stops once the stall is seen, or after 10 s.
        while (!stalled && std::chrono::steady_clock::now() < end) {
            RunLoop::post([] {});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        posting = false;
    });
    // runFor must report the stall within the 100 ms bound, counted from the hold, while the
    // poster is still posting.
    env.runFor(1);
    stalled = true;
    poster.join();
    RunLoopImplementation::setStallHandler(std::move(previous));

    ASSERT_EQ(stalls.size(), 1u);
    EXPECT_NE(stalls[0].find("an HTTP POST of /never/answered"), std::string::npos) << stalls[0];
    EXPECT_TRUE(postingAtTheStall) << "reported while the other thread was still posting";
    EXPECT_DOUBLE_EQ(env.elapsedSeconds(), 1.0);
}

TEST(RunLoopInstallation, UninstallDropsPendingWorkAndInvalidatesTimers) {
    auto capture = std::make_shared<int>(0);
    std::shared_ptr<Timer> timer;
    bool ran = false;
    {
        TaskEnvironment env;
        RunLoop::postAfter(1.0, [capture, &ran] { ran = true; });
        timer = Timer::scheduleRepeating(1.0, [capture, &ran](Timer&) { ran = true; });
        // Three owners of capture: the local pointer, the delayed task and the timer's closure.
        EXPECT_EQ(capture.use_count(), 3);
    }
    EXPECT_FALSE(ran);
    EXPECT_FALSE(timer->isValid());
    // Uninstalling dropped both the task and the timer's closure.
    EXPECT_EQ(capture.use_count(), 1);
    EXPECT_EQ(RunLoop::implementation(), nullptr);
}

TEST(RunLoopInstallation, WithoutALoopWorkIsDroppedAndTimeIsTheSystemTime) {
    LogCapture capture;
    // With no loop installed, post logs and drops the work.
    RunLoop::post([] { FAIL() << "no loop runs this"; });
    EXPECT_TRUE(capture.contains("no run loop installed"));
    EXPECT_FALSE(RunLoop::isMainThread());
    // Without a loop, now falls back to the system time.
    EXPECT_LE(std::chrono::abs(RunLoop::now() - systemNow()), std::chrono::seconds(60));
    auto timer = Timer::scheduleOneShot(1.0, [](Timer&) {});
    EXPECT_FALSE(timer->isValid());
}

TEST(RunLoopInstallation, ManualClockCanStartAtAChosenDate) {
    TimePoint start(std::chrono::seconds(1700000000));
    TaskEnvironment env(start);
    EXPECT_EQ(RunLoop::now(), start);
    // Clock::now follows the manual clock too.
    EXPECT_EQ(Clock::now(), start);
}

TEST(RealTimeRunLoop, RunsUntilStoppedAndTakesWorkFromOtherThreads) {
    TaskEnvironment env(TaskEnvironment::TimeSource::RealTime);
    std::vector<std::string> ran;
    std::thread poster;
    RunLoop::post([&] {
        ran.push_back("first");
        // The thread starts from inside loop work and posts while the loop runs; its work stops
        // the loop.
        poster = std::thread([&] {
            RunLoop::post([&] {
                ran.push_back("from thread");
                RunLoop::stop();
            });
        });
    });
    RunLoop::run();
    poster.join();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "from thread"}));
}

// A loop and another thread hand work back and forth: each post from the thread lands while the
// loop is running the previous one, going to sleep, or asleep; none may be missed. A missed post
// would leave the loop asleep until the watchdog wakes it, after up to half a minute, and the test
// fails.
TEST(RealTimeRunLoop, MissesNoPostFromAnotherThread) {
    using namespace std::chrono_literals;
    TaskEnvironment env(TaskEnvironment::TimeSource::RealTime);
    constexpr int kRounds = 3000;
    std::atomic<int> asked{1};
    std::atomic<bool> finished{false};
    int answered = 0;
    bool timedOut = false;

    std::thread answerer([&] {
        for (int round = 1; round <= kRounds; ++round) {
            // Each round waits until the loop asks for it, so posts land at varying points of the
            // loop's cycle.
            while (asked.load() < round) {
                if (finished.load()) return;
                std::this_thread::yield();
            }
            RunLoop::post([&, round] {
                answered = round;
                if (round == kRounds) {
                    RunLoop::stop();
                    return;
                }
                asked.store(round + 1);
            });
        }
    });
    std::mutex mutex;
    std::condition_variable ended;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // Stops the loop after 30 s if the rounds have not finished, marking the run as timed out.
        if (!ended.wait_for(lock, 30s, [&] { return finished.load(); })) {
            RunLoop::post([&] {
                timedOut = true;
                RunLoop::stop();
            });
        }
    });

    RunLoop::run();
    {
        std::lock_guard lock(mutex);
        // Setting finished under the mutex keeps the watchdog from missing the notification
        // between its check and its wait.
        finished.store(true);
    }
    ended.notify_all();
    watchdog.join();
    answerer.join();
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(answered, kRounds);
}

TEST(Clock, SecondsConvertExactlyAndSafely) {
    EXPECT_EQ(fromSeconds(0.1).count(), 100'000'000);
    EXPECT_EQ(fromSeconds(-2.5).count(), -2'500'000'000);
    // NaN converts to zero.
    EXPECT_EQ(fromSeconds(std::nan("")).count(), 0);
    // Huge or infinite delays are capped so that adding them to a date cannot overflow.
    EXPECT_GT(ManualClockRunLoop::defaultStart() + fromSeconds(1e300), ManualClockRunLoop::defaultStart());
    // 1.25 s is 1,250,000,000 ns and converts back exactly.
    EXPECT_DOUBLE_EQ(toSeconds(fromSeconds(1.25)), 1.25);
}

}  // namespace
}  // namespace kit
