#pragma once

#include <sys/types.h>

#include <cstddef>

#include "tests/support/PseudoTerminal.h"
#include "tests/support/ScopedSystemCalls.h"

// Pulls the adapter out from the program's own thread, at an exact step of what it sends: once
// its port has written `count` more bytes, or in its `count`-th wait for the bytes to leave,
// just before a pause. The device's thread, pulling it out when the bytes arrive or at a
// moment, may come too late on a busy machine, and the rest of the upload then gets through.
class SeamUnplug {
public:
    enum class Step { bytesWritten, drains };

    SeamUnplug(PseudoTerminal& pty, Step step, std::size_t count);
    ~SeamUnplug();
    SeamUnplug(const SeamUnplug&) = delete;
    SeamUnplug& operator=(const SeamUnplug&) = delete;

private:
    static ssize_t write(int fd, const void* buffer, std::size_t size);
    static int drain(int fd);
    // `fd` is the port's: once the step is reached, its line has hung up.
    void countDown(int fd, std::size_t done);

    ScopedSystemCalls seam_;
    SystemCalls real_ = systemCalls();
    PseudoTerminal& pty_;
    const Step step_;
    std::size_t left_;
    // The seam takes plain functions: they find the instance here.
    static inline SeamUnplug* active_ = nullptr;
};
