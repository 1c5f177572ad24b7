#include "SystemCalls.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "CustomSpeed.h"

namespace {

int queuedOutput(int fd, int* count) { return ioctl(fd, TIOCOUTQ, count); }

}  // namespace

SystemCalls& systemCalls() {
    static SystemCalls calls{::read, ::write, queuedOutput, ::tcdrain, readCustomSpeed};
    return calls;
}
