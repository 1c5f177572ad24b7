#pragma once

#include <chrono>
#include <vector>

#include "platform/time/Clock.h"

// A clock that stands still until moved. The test moves it with advance(), which fires the
// timers that fall due on the way, each at its own time. The code under test moves it too, by
// what it waits: a sleep ends at once at its deadline, and a poll looks at the descriptor for
// real without waiting, and if it is not ready, the clock goes on to the poll's deadline. A
// wait for another thread is over at once: done, if the thread is, else at its deadline. So it
// suits a thread that cannot be done before the test lets it (a look-up that hangs), and no
// other. A wait takes at least kLeastWait, so that code which waits for a deadline long passed
// fails its test instead of spinning in it for good.
class ManualClock final : public Clock {
public:
    ManualClock() = default;
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    static constexpr std::chrono::milliseconds kLeastWait{1};

    [[nodiscard]] TimePoint now() const override { return now_; }
    void sleepUntil(TimePoint deadline) override;
    int pollUntil(pollfd& descriptor, TimePoint deadline) override;
    bool waitUntil(std::condition_variable& arrived, std::unique_lock<std::mutex>& lock,
                   TimePoint deadline, const std::function<bool()>& done) override;
    [[nodiscard]] std::unique_ptr<RepeatingTimer> repeating(std::function<void()> tick) override;

    void advance(std::chrono::milliseconds span);
    // How far the clock has gone since it was made.
    [[nodiscard]] std::chrono::milliseconds elapsed() const;

private:
    class Timer;
    // Any point will do; a clock that starts at the epoch would hide a deadline taken as 0.
    static constexpr TimePoint kStart = TimePoint(std::chrono::hours(1000));

    TimePoint now_ = kStart;
    std::vector<Timer*> timers_;
};
