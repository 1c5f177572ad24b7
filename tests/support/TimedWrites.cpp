/*
 * Replaces the seam's write and drain with static wrappers that read the steady clock before and
 * after the real call and store each pair in static vectors, which the gap queries then read. The
 * vectors are static because the seam takes plain functions, so the constructor's clear() drops
 * whatever an earlier instance recorded.
 */
#include "tests/support/TimedWrites.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

TimedWrites::TimedWrites() {
    clear();
    seam_->write = write;
    seam_->drain = drain;
}

void TimedWrites::clear() {
    calls_.clear();
    drains_.clear();
}

std::chrono::microseconds TimedWrites::gapAfter(std::size_t index) const {
    return std::chrono::duration_cast<std::chrono::microseconds>(calls_.at(index + 1).called -
                                                                 calls_.at(index).returned);
}

std::chrono::microseconds TimedWrites::gapAfterDrain(std::size_t index) const {
    const Clock::time_point drained = drains_.at(index).returned;
    // The first write called at or after the drain returned: a drain returning at 100 µs, with
    // writes called at 40 µs and 130 µs, gives 30 µs.
    const auto next = std::find_if(calls_.begin(), calls_.end(),
                                   [&](const Call& call) { return call.called >= drained; });
    if (next == calls_.end()) {
        throw std::out_of_range("no write after that drain");
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(next->called - drained);
}

ssize_t TimedWrites::write(int fd, const void* buffer, std::size_t size) {
    const Clock::time_point called = Clock::now();
    const ssize_t n = ::write(fd, buffer, size);
    calls_.push_back({called, Clock::now()});
    return n;
}

int TimedWrites::drain(int fd) {
    const Clock::time_point called = Clock::now();
    const int result = ::tcdrain(fd);
    drains_.push_back({called, Clock::now()});
    return result;
}
