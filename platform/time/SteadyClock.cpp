#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <thread>

#include "platform/time/Clock.h"

namespace {

class QtRepeatingTimer final : public RepeatingTimer {
public:
    explicit QtRepeatingTimer(std::function<void()> tick) : tick_(std::move(tick)) {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick_(); });
    }

    void start(std::chrono::milliseconds interval) override { timer_.start(interval); }
    void stop() override { timer_.stop(); }
    [[nodiscard]] bool isActive() const override { return timer_.isActive(); }

private:
    std::function<void()> tick_;
    QTimer timer_;
};

class SteadyClock final : public Clock {
public:
    [[nodiscard]] TimePoint now() const override { return std::chrono::steady_clock::now(); }

    // To a deadline, so that a sleep interrupted by a signal neither ends early nor stretches
    // by the time already slept.
    void sleepUntil(TimePoint deadline) override { std::this_thread::sleep_until(deadline); }

    // Rounded up to whole milliseconds, so that poll never comes back before the deadline.
    int pollUntil(pollfd& descriptor, TimePoint deadline) override {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
        const std::int64_t timeout =
            std::clamp<std::int64_t>(left.count(), 0, std::numeric_limits<int>::max());
        return poll(&descriptor, 1, static_cast<int>(timeout));
    }

    bool waitUntil(std::condition_variable& arrived, std::unique_lock<std::mutex>& lock,
                   TimePoint deadline, const std::function<bool()>& done) override {
        return arrived.wait_until(lock, deadline, done);
    }

    [[nodiscard]] std::unique_ptr<RepeatingTimer> repeating(std::function<void()> tick) override {
        return std::make_unique<QtRepeatingTimer>(std::move(tick));
    }
};

}  // namespace

Clock& steadyClock() {
    static SteadyClock clock;
    return clock;
}
