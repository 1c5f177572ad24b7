#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <vector>

#include "tests/support/ScopedSystemCalls.h"

// Times every write and every drain of the serial line at the program's end, for as long as
// it lives: when each was called and when it returned. The loader's pauses are counted from a
// drain's return, so this is where they show exactly; the device end adds its reader's
// wake-up delay.
class TimedWrites {
public:
    using Clock = std::chrono::steady_clock;
    struct Call {
        Clock::time_point called;
        Clock::time_point returned;
    };

    TimedWrites();
    TimedWrites(const TimedWrites&) = delete;
    TimedWrites& operator=(const TimedWrites&) = delete;

    [[nodiscard]] const std::vector<Call>& calls() const { return calls_; }
    [[nodiscard]] const std::vector<Call>& drains() const { return drains_; }
    // From the return of write number `index` to the call of the next one.
    [[nodiscard]] std::chrono::microseconds gapAfter(std::size_t index) const;
    // From the return of drain number `index` to the call of the first write after it.
    [[nodiscard]] std::chrono::microseconds gapAfterDrain(std::size_t index) const;
    void clear();

private:
    static ssize_t write(int fd, const void* buffer, std::size_t size);
    static int drain(int fd);

    static inline std::vector<Call> calls_;
    static inline std::vector<Call> drains_;
    ScopedSystemCalls seam_;
};
