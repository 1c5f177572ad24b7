// Kept apart from <termios.h>, whose definitions clash with the kernel's termios2 header.
#include "tests/support/SpeedReadBack.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

LineSpeed readBackSpeed(int fd) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return {};
    }
    return {static_cast<long>(settings.c_ispeed), static_cast<long>(settings.c_ospeed)};
}
