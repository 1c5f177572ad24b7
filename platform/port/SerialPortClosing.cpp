// Closing the line, whether asked for or because its device was removed.
#include "platform/port/SerialPort.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/port/RetryOnInterrupt.h"

void SerialPort::close() {
    if (!isOpen()) {
        return;
    }
    readNotifier_.reset();
    // Our output goes out first, but a line that stopped taking it must not hold up the
    // close: what it still holds is dropped.
    if (waitUntilSent()) {
        tcflush(fd_, TCOFLUSH);
    }
    // Put back what we found without flow control, which could keep a gone device's output
    // from ever draining.
    termios restored = savedSettings_;
    restored.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    release(restored);
    const int fd = std::exchange(fd_, -1);
    // Linux frees the descriptor even when close reports an error, so there is nothing to
    // retry: the error is reported and the port counts as closed.
    if (::close(fd) != 0 && errno != EINTR) {
        raise(errno);
    }
    if (events_.closed) {
        events_.closed(*this);
    }
}

// Failures here concern a line that may no longer exist; the descriptor is closed regardless.
void SerialPort::release(const termios& restored) {
    retryOnInterrupt([&] { return tcsetattr(fd_, TCSANOW, &restored); });
    ioctl(fd_, TIOCNXCL);
}

void SerialPort::handleRemoval() {
    if (!isOpen()) {
        return;
    }
    raise(SerialError::of(SerialErrorKind::removed, path_));
    if (events_.removed) {
        events_.removed(*this);
    }
    close();
}
