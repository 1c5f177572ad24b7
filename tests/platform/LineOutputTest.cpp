#include "platform/process/LineOutput.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <ostream>
#include <string>
#include <thread>

#include "tests/support/BackgroundJob.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/StoppedPipe.h"

namespace {

using std::chrono::milliseconds;

std::string numbered(std::size_t i, std::size_t width) {
    std::string line = "line " + std::to_string(i) + " ";
    line.resize(width - 1, '.');
    return line + "\n";
}

// What came out must be whole numbered lines in order, each run of lines that are missing
// replaced by notices that count exactly those, then `after`; and some lines must be missing.
void expectLinesAndCounts(const std::string& out, std::size_t posted, std::size_t width,
                          const std::string& after) {
    std::size_t at = 0;
    std::size_t next = 0;     // the number of the next line posted
    std::size_t counted = 0;  // dropped lines that notices have counted since the last line
    std::size_t dropped = 0;
    const std::string noticeStart = "\u2026 ";
    while (at < out.size() && out.compare(at, std::string::npos, after) != 0) {
        if (out.compare(at, noticeStart.size(), noticeStart) == 0) {
            const std::size_t count = std::stoul(out.substr(at + noticeStart.size()));
            const std::string notice = LineOutput::droppedNotice(count);
            ASSERT_EQ(out.compare(at, notice.size(), notice), 0) << out.substr(at, 80);
            counted += count;
            at += notice.size();
            continue;
        }
        const std::size_t number = std::stoul(out.substr(at + 5));
        ASSERT_EQ(number, next + counted) << "a gap that no notice counts, at " << at;
        ASSERT_EQ(out.compare(at, width, numbered(number, width)), 0) << "a torn line at " << at;
        dropped += counted;
        counted = 0;
        next = number + 1;
        at += width;
    }
    dropped += counted;
    EXPECT_EQ(next + counted, posted) << "the last lines posted are written or counted";
    EXPECT_GT(dropped, 0U) << "some lines must have found the output stopped";
    EXPECT_EQ(out.substr(at), after);
}

struct StopCase {
    const char* name;
    std::size_t width;
    // As another program on the same terminal or pipe may have left it.
    bool nonBlocking;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class StoppedReader : public testing::TestWithParam<StopCase> {};

// The reader stops: posting never waits, the lines that find the queue full are counted, and
// once the reader goes on it gets whole lines in order, the counts in their place, and the
// lines posted since. (The writer may also fall behind before the pipe is full, on a busy
// machine: its lines are then dropped and counted in the same way.)
TEST_P(StoppedReader, PostingNeverWaitsAndTheCountFollows) {
    const StopCase& c = GetParam();
    StoppedPipe pipe;
    if (c.nonBlocking) {
        ASSERT_EQ(fcntl(pipe.writeEnd(), F_SETFL, O_NONBLOCK), 0);
    }
    LineOutput output(pipe.writeEnd(), 4096);
    // Far more than the pipe and the queue hold together.
    const std::size_t posted = (std::size_t{512} * 1024) / c.width;
    for (std::size_t i = 0; i < posted; ++i) {
        output.post(numbered(i, c.width));
    }
    EXPECT_FALSE(pipe.rescued()) << "posting waited for the reader";
    pipe.resume();
    ASSERT_TRUE(pipe.waitFor(" dropped\n")) << pipe.text().size();
    // Until the writer has caught up, a long line may still fill the queue, and `after` would
    // find it full, rightly dropped; a slow machine, or a sanitizer, gives it the time to.
    ASSERT_TRUE(output.flush(milliseconds(5000)));
    output.post("after\n");
    ASSERT_TRUE(output.flush(milliseconds(5000)));
    ASSERT_TRUE(pipe.waitFor("after\n"));
    expectLinesAndCounts(pipe.text(), posted, c.width, "after\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StoppedReader,
    testing::Values(StopCase{"Short", 40, false},
                    // Longer than what a pipe takes in one piece: partial writes must join.
                    StopCase{"LongerThanAPipeTakesAtOnce", 10000, false},
                    StopCase{"NonBlockingDescription", 10000, true}),
    [](const auto& info) { return info.param.name; });

// A reader that has gone: the line fails instead of killing the process (even where SIGPIPE
// is not ignored, as here), and is not tried again and again.
TEST(LineOutput, ReaderThatHasGoneCostsOnlyLines) {
    std::array<int, 2> ends{};
    ASSERT_EQ(pipe2(ends.data(), O_CLOEXEC), 0);
    close(ends[0]);
    {
        LineOutput output(ends[1], 4096);
        output.post("lost\n");
        EXPECT_TRUE(output.flush(milliseconds(5000)));
    }
    close(ends[1]);
}

// A disk that fills and empties again: the descriptor number stays, what it leads to changes.
// Each line fails on the full disk; the notice that a later line brings out fails with it and
// must count the lines it stood for, not one. Before the mend, eight lines lost read
// "… 2 console lines dropped" once there was room again.
TEST(LineOutput, LinesLostOnAFullDiskAreCountedExactly) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const int fd = fcntl(full, F_DUPFD_CLOEXEC, 10);
    LineOutput output(fd, 4096);
    constexpr std::size_t kLost = 8;
    for (std::size_t i = 0; i < kLost; ++i) {
        output.post(numbered(i, 40));
        ASSERT_TRUE(output.flush(milliseconds(5000)));
    }
    StoppedPipe pipe;
    pipe.resume();
    ASSERT_EQ(dup3(pipe.writeEnd(), fd, O_CLOEXEC), fd);
    output.post("after\n");
    ASSERT_TRUE(output.flush(milliseconds(5000)));
    ASSERT_TRUE(pipe.waitFor("after\n"));
    EXPECT_EQ(pipe.text(), LineOutput::droppedNotice(kLost) + "after\n");
    close(full);
}

// A job in the background of a terminal with `stty tostop` may not write to it: the kernel would
// stop the whole process with SIGTTOU, and a writer that retried would stop it again after
// every SIGCONT. Its lines are counted instead, and the count comes out once the job is in the
// foreground, as after `fg`. Before the mend the first line stopped the job.
TEST(LineOutput, BackgroundJobOfATerminalWithTostopIsNeverStopped) {
    const PseudoTerminal terminal;
    const std::string& path = terminal.slavePath();
    BackgroundJob job(path, [&path] {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        LineOutput output(fd);
        output.post("first\n");
        output.post("second\n");
        const bool counted = output.flush(milliseconds(5000));
        // What `fg` does for the job: its group takes the terminal's foreground.
        sigset_t ttou;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        pthread_sigmask(SIG_BLOCK, &ttou, nullptr);
        const bool foreground = tcsetpgrp(fd, getpgrp()) == 0;
        output.post("third\n");
        _exit(counted && foreground && output.flush(milliseconds(5000)) ? 0 : 1);
    });
    ASSERT_GT(job.pid(), 0) << "the shell could not start the job";
    const auto status = job.waitForStatus(milliseconds(10000));
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describeWaitStatus(status);
    const std::string expected = LineOutput::droppedNotice(2) + "third\n";
    EXPECT_EQ(terminal.read(expected.size(), milliseconds(1000)), expected);
}

// The program ends while the reader lags behind: what did not go out within the wait is given
// up and counted in a last notice, once the reader makes room for it; nothing comes after it.
// Before the mend the lines still queued vanished without a word.
TEST(LineOutput, LinesGivenUpAtTheEndAreCountedInALastNotice) {
    constexpr std::size_t kWidth = 40;
    StoppedPipe pipe;
    LineOutput output(pipe.writeEnd(), 4096);
    const std::size_t posted = (std::size_t{256} * 1024) / kWidth;
    for (std::size_t i = 0; i < posted; ++i) {
        output.post(numbered(i, kWidth));
    }
    std::thread reader([&pipe] {
        std::this_thread::sleep_for(milliseconds(300));
        pipe.resume();
    });
    output.finish(milliseconds(100), milliseconds(5000));
    reader.join();
    output.post(numbered(posted, kWidth));  // too late: counted nowhere, written never
    ASSERT_TRUE(pipe.waitFor(" dropped\n"));
    std::this_thread::sleep_for(milliseconds(100));
    const std::string out = pipe.text();
    EXPECT_TRUE(out.ends_with(" dropped\n")) << out.substr(out.size() > 80 ? out.size() - 80 : 0);
    expectLinesAndCounts(out, posted, kWidth, "");
}

// A reader that keeps up: finishing adds nothing.
TEST(LineOutput, FinishingAfterEverythingWasWrittenAddsNothing) {
    StoppedPipe pipe;
    pipe.resume();
    LineOutput output(pipe.writeEnd(), 4096);
    output.post("one\n");
    output.post("two\n");
    output.finish(milliseconds(5000), milliseconds(100));
    ASSERT_TRUE(pipe.waitFor("two\n"));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(pipe.text(), "one\ntwo\n");
}

TEST(LineOutput, NoticeSaysHowManyLines) {
    EXPECT_EQ(LineOutput::droppedNotice(1), "\u2026 1 console line dropped\n");
    EXPECT_EQ(LineOutput::droppedNotice(12), "\u2026 12 console lines dropped\n");
}

}  // namespace
