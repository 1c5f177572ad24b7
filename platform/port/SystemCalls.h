#pragma once

#include <sys/types.h>

#include <cstddef>

// The calls of the serial line that a real terminal will not fail on demand go through here,
// so that tests can make them fail with EINTR, accept part of a block, hold bytes that never
// leave, report a rate the driver could not make or a line another holder made exclusive. Each
// call answers as its POSIX namesake does: -1 with errno set on failure.
struct SystemCalls {
    ssize_t (*read)(int fd, void* buffer, std::size_t size);
    ssize_t (*write)(int fd, const void* buffer, std::size_t size);
    // The bytes the driver still holds for sending (TIOCOUTQ).
    int (*queuedOutput)(int fd, int* count);
    // tcdrain: returns once the driver says the written bytes have gone.
    int (*drain)(int fd);
    // The output speed the driver runs at.
    int (*readSpeed)(int fd, unsigned* bitsPerSecond);
    // Whether the line is for exclusive use (TIOCGEXCL).
    int (*exclusiveUse)(int fd, int* exclusive);
};

SystemCalls& systemCalls();
