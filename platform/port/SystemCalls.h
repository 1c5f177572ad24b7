#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/error/SerialError.h"

// The calls of the serial line that a real terminal will not fail on demand go through here,
// so that tests can make them fail with EINTR, accept part of a block, hold bytes that never
// leave, report a rate the driver could not make or a line another holder made exclusive, or
// look for the cause of a failed open for as long as a hung mount would. Each call returns
// what its POSIX namesake does: -1 with errno set on failure.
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
    // What the system tells of the cause of a failed open; may take long, or not end at all.
    SerialError (*diagnoseOpenFailure)(const SerialError& failure, const std::string& ttyName);
};

SystemCalls& systemCalls();
