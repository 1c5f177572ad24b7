#pragma once

#include <cerrno>

// Calls `call` again for as long as a signal interrupts it (-1 with EINTR).
template <typename Call>
int retryOnInterrupt(Call call) {
    int result = 0;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}
