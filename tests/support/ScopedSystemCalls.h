#pragma once

#include "platform/port/SystemCalls.h"

// Lets a test replace calls of the seam and puts the real ones back however the test ends.
class ScopedSystemCalls {
public:
    ScopedSystemCalls() = default;
    ~ScopedSystemCalls() { systemCalls() = real_; }
    ScopedSystemCalls(const ScopedSystemCalls&) = delete;
    ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

    SystemCalls* operator->() { return &systemCalls(); }

private:
    SystemCalls real_ = systemCalls();
};
