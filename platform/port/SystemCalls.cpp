/*
 * Fills the table with the real calls once, on first use; every caller shares that one static
 * table, so a test that swaps an entry changes it for every port.
 */
#include "platform/port/SystemCalls.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/port/CustomSpeed.h"

namespace {

// TIOCOUTQ and TIOCGEXCL are ioctl requests, so they are wrapped to fit the table's function
// pointers.
int queuedOutput(int fd, int* count) { return ioctl(fd, TIOCOUTQ, count); }

int exclusiveUse(int fd, int* exclusive) { return ioctl(fd, TIOCGEXCL, exclusive); }

}  // namespace

SystemCalls& systemCalls() {
    static SystemCalls calls{.read = ::read,
                             .write = ::write,
                             .queuedOutput = queuedOutput,
                             .drain = ::tcdrain,
                             .readSpeed = readCustomSpeed,
                             .exclusiveUse = exclusiveUse};
    return calls;
}
