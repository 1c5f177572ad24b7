/*
 * Keeps time in now_, which moves only through advance() and through the waits of the code under
 * test; no wait blocks, apart from a poll with zero timeout. Each Timer adds itself to timers_
 * when made and removes itself when destroyed, so the clock must outlive its timers. advance()
 * fires due timers in order of their due times and moves now_ to each one as it fires.
 */
#include "tests/support/ManualClock.h"

#include <algorithm>

class ManualClock::Timer final : public RepeatingTimer {
public:
    Timer(ManualClock& clock, std::function<void()> tick) : clock_(clock), tick_(std::move(tick)) {
        // The list holds raw pointers; only the Timer's destructor takes them out.
        clock_.timers_.push_back(this);
    }
    ~Timer() override { std::erase(clock_.timers_, this); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void start(std::chrono::milliseconds interval) override {
        interval_ = interval;
        // A restart sets the next tick one interval from now, whatever was due before.
        due_ = clock_.now_ + interval;
        active_ = true;
    }
    void stop() override { active_ = false; }
    [[nodiscard]] bool isActive() const override { return active_; }

    [[nodiscard]] bool dueBy(TimePoint when) const { return active_ && due_ <= when; }
    [[nodiscard]] TimePoint due() const { return due_; }
    // As a Qt timer does: the next tick is one interval after this one was due.
    void fire() {
        due_ += interval_;
        tick_();
    }

private:
    ManualClock& clock_;
    std::function<void()> tick_;
    std::chrono::milliseconds interval_{0};
    TimePoint due_;
    bool active_ = false;
};

ManualClock::~ManualClock() = default;

// Example: now 1000 ms after kStart with a deadline at 900 ms gives 1001 ms, so a deadline already
// passed still costs kLeastWait.
void ManualClock::sleepUntil(TimePoint deadline) { now_ = std::max(now_ + kLeastWait, deadline); }

int ManualClock::pollUntil(pollfd& descriptor, TimePoint deadline) {
    // A real poll with zero timeout. An error (-1) returns without moving the clock.
    const int ready = poll(&descriptor, 1, 0);
    if (ready == 0) {
        sleepUntil(deadline);
    }
    return ready;
}

bool ManualClock::waitUntil(std::condition_variable& /*arrived*/,
                            std::unique_lock<std::mutex>& /*lock*/, TimePoint deadline,
                            const std::function<bool()>& done) {
    // The condition variable is never waited on: done() is checked once, the clock jumps to the
    // deadline, and done() decides.
    if (!done()) {
        sleepUntil(deadline);
    }
    return done();
}

std::unique_ptr<RepeatingTimer> ManualClock::repeating(std::function<void()> tick) {
    return std::make_unique<Timer>(*this, std::move(tick));
}

// One tick at a time, the earliest first, and the timers looked at again after each: a tick
// may stop a timer or start another.
void ManualClock::advance(std::chrono::milliseconds span) {
    const TimePoint until = now_ + span;
    while (true) {
        // The comparator ranks due timers before those not due, and the earlier of two due timers
        // first, so the minimum is due only if some timer is.
        const auto next = std::ranges::min_element(timers_, [&](const Timer* a, const Timer* b) {
            return a->dueBy(until) && (!b->dueBy(until) || a->due() < b->due());
        });
        if (next == timers_.end() || !(*next)->dueBy(until)) {
            break;
        }
        // max keeps now_ from going back when a timer fell due before the current time. Example:
        // interval 10 ms, advance(25 ms) from 0 fires at 10 and 20, then leaves now_ at 25.
        now_ = std::max(now_, (*next)->due());
        (*next)->fire();
    }
    now_ = std::max(now_, until);
}

std::chrono::milliseconds ManualClock::elapsed() const {
    // Since kStart, so the clock starts at an elapsed time of 0 ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - kStart);
}
