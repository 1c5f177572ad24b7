#pragma once

#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Calls its tick again and again, one interval apart, from the event loop, while started.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isActive() const = 0;
};

// Where the bounded waits and the timers get their time. The program runs on the steady clock
// and really waits; a test hands in a clock it moves on itself, so that a bound of seconds is
// proved without sitting through it.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    Clock() = default;
    virtual ~Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    [[nodiscard]] virtual TimePoint now() const = 0;
    virtual void sleepUntil(TimePoint deadline) = 0;
    // Waits until the descriptor is ready for its events or the deadline has come; answers as
    // poll does: above 0 ready, 0 at the deadline, -1 with errno set.
    virtual int pollUntil(pollfd& descriptor, TimePoint deadline) = 0;
    // Waits on `arrived` with `lock`, as a condition variable does, until `done` holds or the
    // deadline has come; answers what `done` says last.
    virtual bool waitUntil(std::condition_variable& arrived, std::unique_lock<std::mutex>& lock,
                           TimePoint deadline, const std::function<bool()>& done) = 0;
    [[nodiscard]] virtual std::unique_ptr<RepeatingTimer> repeating(std::function<void()> tick) = 0;
};

// The real one: the steady clock, real sleeps and polls, and Qt's timers.
Clock& steadyClock();
