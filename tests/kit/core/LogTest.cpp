/*
 * Checks that a LogCapture records only the lines logged while it exists. It sees lines from any
 * thread, works alongside nested captures, and keeps seeing lines while a log writer is installed.
 */
#include "kit/core/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kit {
namespace {

TEST(Log, CaptureSeesLinesLoggedDuringItsLife) {
    log("before any capture");
    // Made after the first log, so "before any capture" must not appear in it.
    LogCapture outer;
    log("网络状态返回: 2");
    std::vector<std::string> innerLines;
    {
        LogCapture inner;
        logf("count=%d name=%s", 3, "FFE0");
        innerLines = inner.lines();
    }
    log("after inner");

    EXPECT_EQ(innerLines, (std::vector<std::string>{"count=3 name=FFE0"}));
    // With nested captures, a line logged inside the inner one reaches the outer one too.
    EXPECT_EQ(outer.lines(), (std::vector<std::string>{"网络状态返回: 2", "count=3 name=FFE0", "after inner"}));
    EXPECT_TRUE(outer.contains("状态"));
    EXPECT_FALSE(outer.contains("before any capture"));

    outer.clear();
    EXPECT_TRUE(outer.lines().empty());
}

TEST(Log, CaptureSeesLinesFromOtherThreadsAndEmptyFormats) {
    LogCapture capture;
    std::thread other([] { log("from another thread"); });
    other.join();
    // An empty formatted result is still recorded, as an empty line.
    logf("%s", "");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"from another thread", ""}));
}

}  // namespace
}  // namespace kit

TEST(Log, AWriterTakesTheLinesUntilItIsRemovedAndCapturesStillSeeThem) {
    std::vector<std::string> written;
    kit::LogCapture capture;
    kit::setLogWriter([&](std::string_view line) { written.emplace_back(line); });
    kit::logf("count=%d", 3);
    // An empty function removes the writer, so "after" reaches only the capture.
    kit::setLogWriter({});
    kit::log("after");
    EXPECT_EQ(written, (std::vector<std::string>{"count=3"}));
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"count=3", "after"}));
}
