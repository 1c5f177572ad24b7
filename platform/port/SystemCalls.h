#pragma once

#include <sys/types.h>

#include <cstddef>

// The calls of the serial line that a real terminal will not fail on demand go through here,
// so that tests can make them fail with EINTR, accept part of a block, hold bytes that never
// leave, or report a rate the driver could not make.
struct SystemCalls {
    ssize_t (*read)(int fd, void* buffer, std::size_t size);
    ssize_t (*write)(int fd, const void* buffer, std::size_t size);
    // The bytes the driver still holds for sending (TIOCOUTQ); 0 or -1 with errno.
    int (*queuedOutput)(int fd, int* count);
    // tcdrain: returns once the driver says the written bytes have gone.
    int (*drain)(int fd);
    // The output speed the driver runs at; 0, or the errno value of the failure.
    int (*readSpeed)(int fd, unsigned* bitsPerSecond);
};

SystemCalls& systemCalls();
