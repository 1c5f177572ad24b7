#include "platform/port/LineSettings.h"

termios lineSettings(const termios& current, Parity parity) {
    termios settings = current;
    cfmakeraw(&settings);

    // The device's own framing decides; received characters are taken as they come.
    settings.c_iflag &= ~static_cast<tcflag_t>(INPCK);

    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CREAD | CLOCAL | HUPCL;
    if (parity != Parity::none) {
        settings.c_cflag |= PARENB;
    }
    if (parity == Parity::odd) {
        settings.c_cflag |= PARODD;
    }

    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | ECHO);

    // One byte is enough to return; a pause of 0.2 s ends a burst.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 2;
    return settings;
}
