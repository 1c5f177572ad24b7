#include "TimedWrites.h"

#include <unistd.h>

TimedWrites::TimedWrites() : real_(systemCalls()) {
    calls_.clear();
    systemCalls().write = write;
}

TimedWrites::~TimedWrites() { systemCalls() = real_; }

std::chrono::microseconds TimedWrites::gapAfter(std::size_t index) const {
    return std::chrono::duration_cast<std::chrono::microseconds>(calls_.at(index + 1).called -
                                                                 calls_.at(index).returned);
}

ssize_t TimedWrites::write(int fd, const void* buffer, std::size_t size) {
    const Clock::time_point called = Clock::now();
    const ssize_t n = ::write(fd, buffer, size);
    calls_.push_back({called, Clock::now()});
    return n;
}
