// The tests of the parts run their bounds on a clock they move themselves; these prove the
// program's own clock: it really waits, and its timer really ticks from the event loop. Each
// bound asserted is a lower one, which slowness can only make easier to meet.

#include "platform/time/Clock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/EventLoop.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kShortWait{50};

TEST(SteadyClock, SleepLastsUntilItsDeadline) {
    Clock& clock = steadyClock();
    const Clock::TimePoint deadline = clock.now() + kShortWait;
    clock.sleepUntil(deadline);
    EXPECT_GE(clock.now(), deadline);
}

// A pipe whose reader takes nothing: once full, it has no room for a writer.
class FullPipe {
public:
    FullPipe() {
        EXPECT_EQ(pipe2(ends_, O_NONBLOCK | O_CLOEXEC), 0);
        const std::string block(4096, 'f');
        while (::write(ends_[1], block.data(), block.size()) > 0) {
        }
    }
    ~FullPipe() {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    FullPipe(const FullPipe&) = delete;
    FullPipe& operator=(const FullPipe&) = delete;

    [[nodiscard]] int readEnd() const { return ends_[0]; }
    [[nodiscard]] int writeEnd() const { return ends_[1]; }

private:
    int ends_[2] = {-1, -1};
};

TEST(SteadyClock, PollWaitsUntilItsDeadlineForRoomThatNeverComes) {
    const FullPipe pipe;
    Clock& clock = steadyClock();
    pollfd room{.fd = pipe.writeEnd(), .events = POLLOUT, .revents = 0};
    const Clock::TimePoint deadline = clock.now() + kShortWait;
    EXPECT_EQ(clock.pollUntil(room, deadline), 0);
    EXPECT_GE(clock.now(), deadline);
}

TEST(SteadyClock, PollAnswersAsSoonAsTheDescriptorIsReady) {
    const FullPipe pipe;
    Clock& clock = steadyClock();
    pollfd input{.fd = pipe.readEnd(), .events = POLLIN, .revents = 0};
    // Far beyond the test's time-out: a poll that waited for the deadline would fail the test.
    EXPECT_EQ(clock.pollUntil(input, clock.now() + std::chrono::hours(1)), 1);
    EXPECT_TRUE((input.revents & POLLIN) != 0);
    pollfd none{.fd = pipe.writeEnd(), .events = POLLOUT, .revents = 0};
    EXPECT_EQ(clock.pollUntil(none, clock.now() - std::chrono::seconds(1)), 0)
        << "a deadline that has passed looks once";
}

TEST(SteadyClock, TimerTicksEveryIntervalUntilStopped) {
    Clock& clock = steadyClock();
    std::vector<Clock::TimePoint> ticks;
    const auto timer = clock.repeating([&] { ticks.push_back(clock.now()); });
    EXPECT_FALSE(timer->isActive());
    timer->start(milliseconds(10));
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(ticks.empty()) << "ticks come from the event loop";
    ASSERT_TRUE(runEventsUntil([&] { return ticks.size() >= 3; }));
    timer->stop();
    EXPECT_FALSE(timer->isActive());
    const std::size_t stoppedAt = ticks.size();
    runEventsFor(kShortWait);
    EXPECT_EQ(ticks.size(), stoppedAt);
}

}  // namespace
