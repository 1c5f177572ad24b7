// Linux's termios2 request takes any bit rate, but <asm/termbits.h> clashes with glibc's
// <termios.h>, so this call lives alone in a file that never includes the latter.

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "platform/port/CustomSpeed.h"

int setCustomSpeed(int fd, unsigned bitsPerSecond) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return -1;
    }
    settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = bitsPerSecond;
    settings.c_ospeed = bitsPerSecond;
    if (ioctl(fd, TCSETS2, &settings) != 0) {
        return -1;
    }
    return 0;
}

int readCustomSpeed(int fd, unsigned* bitsPerSecond) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return -1;
    }
    *bitsPerSecond = settings.c_ospeed;
    return 0;
}
