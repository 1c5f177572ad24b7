#pragma once

#include <sys/types.h>

#include <cstddef>

// The read and write calls of the serial line go through here, so that tests can make them
// fail with EINTR or accept part of a block, which a real terminal seldom does on demand.
struct SystemCalls {
    ssize_t (*read)(int fd, void* buffer, std::size_t size);
    ssize_t (*write)(int fd, const void* buffer, std::size_t size);
};

SystemCalls& systemCalls();
