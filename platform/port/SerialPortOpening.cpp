// Opening the line, and its settings with the check of the rate the driver really runs at.
#include "platform/port/SerialPort.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/port/CustomSpeed.h"
#include "platform/port/DeviceNode.h"
#include "platform/port/SystemCalls.h"

std::optional<SerialError> SerialPort::open() {
    if (isOpen()) {
        return std::nullopt;
    }
    if (auto refused = refuseOtherNode(path_, numbers_)) {
        return raise(std::move(*refused));
    }
    if (openFailureHooks_.refuseLockFileHeld) {
        if (auto held = openFailureHooks_.refuseLockFileHeld(path_, name_)) {
            return raise(std::move(*held));
        }
    }
    // Non-blocking, so that a line waiting for carrier cannot hang the open, and so that a
    // write waits in poll, with a bound, and not in the kernel for as long as the line stalls.
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return raise(explainFailure(SerialError::fromErrno(errno, path_)));
    }
    if (auto refused = refuseOtherOpenedNode(fd, path_, numbers_)) {
        ::close(fd);
        return raise(std::move(*refused));
    }
    // Root's open passes another holder's TIOCEXCL; the line is still theirs, and goes back
    // to them with its settings untouched.
    if (heldExclusivelyByAnother(fd)) {
        ::close(fd);
        return raise(explainFailure(SerialError::of(SerialErrorKind::busy, path_)));
    }
    // The lock comes first: TIOCEXCL on a line someone else holds would lock them in too.
    // The lock also keeps out a second opener running as root, whom TIOCEXCL lets through.
    // A lock that another holds gives EWOULDBLOCK, which says no more than that: the line is
    // busy.
    std::optional<SerialError> failure;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        failure = errno == EWOULDBLOCK ? SerialError::of(SerialErrorKind::busy, path_)
                                       : SerialError::fromErrno(errno, path_);
    } else if (ioctl(fd, TIOCEXCL) != 0 || tcgetattr(fd, &savedSettings_) != 0) {
        failure = SerialError::fromErrno(errno, path_);
    }
    if (failure) {
        ::close(fd);
        return raise(explainFailure(*failure));
    }
    fd_ = fd;
    applyLineSettings();
    // An adapter off the rate garbles every byte while all looks well: it is not connected.
    if (auto mismatch = speedMismatch()) {
        release(savedSettings_);
        ::close(std::exchange(fd_, -1));
        return raise(std::move(*mismatch));
    }
    // What came in before we opened the line, such as a banner from the device's start, is
    // not an answer to anything of ours.
    if (tcflush(fd_, TCIFLUSH) != 0) {
        raise(errno);
    }

    int modemLines = TIOCM_RTS | TIOCM_DTR;
    if (ioctl(fd_, TIOCMBIC, &modemLines) != 0) {
        // A pseudo-terminal, or a driver without modem control, has no lines to lower: the
        // connection works without them, and that is no error.
        if (errno != ENOTTY && errno != EINVAL) {
            raise(errno);
        } else if (events_.noModemLines) {
            events_.noModemLines(*this);
        }
    }

    // Reading starts with the opened event, so no bytes can overtake it.
    readNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    readNotifier_->setEnabled(false);
    QObject::connect(readNotifier_.get(), &QSocketNotifier::activated, &deliveries_,
                     [this] { readAvailable(); });
    QMetaObject::invokeMethod(
        &deliveries_, [this] { deliverOpened(); }, Qt::QueuedConnection);
    return std::nullopt;
}

// Asked before our own TIOCEXCL, so that any exclusive use found is another holder's. A
// driver that cannot tell is taken to have none.
bool SerialPort::heldExclusivelyByAnother(int fd) const {
    int exclusive = 0;
    return systemCalls().exclusiveUse(fd, &exclusive) == 0 && exclusive != 0;
}

SerialError SerialPort::explainFailure(const SerialError& failure) {
    if (!openFailureHooks_.explain) {
        return failure;
    }
    return openFailureHooks_.explain(failure, name_, [this](const SerialError& explained) {
        if (events_.explained) {
            events_.explained(*this, explained);
        }
    });
}

// glibc's speed table knows only the standard rates; any other rate goes to the driver.
void SerialPort::applyLineSettings() {
    if (!isOpen()) {
        return;
    }
    termios settings = lineSettings(savedSettings_, parity_);
    const bool standardRate = cfsetspeed(&settings, bitsPerSecond_) == 0;
    const bool applied = tcsetattr(fd_, TCSANOW, &settings) == 0;
    if (standardRate && applied) {
        return;
    }
    if (!standardRate && !allowsNonStandardBaudRates_) {
        raise(SerialError::of(SerialErrorKind::wrongRate, path_));
        return;
    }
    if (setCustomSpeed(fd_, bitsPerSecond_) != 0) {
        raise(errno);
    }
}

// A driver rounds the rate to one its hardware can make, or falls back to another without an
// error; only reading the rate back tells.
std::optional<SerialError> SerialPort::speedMismatch() const {
    unsigned actual = 0;
    if (systemCalls().readSpeed(fd_, &actual) != 0) {
        return std::nullopt;  // a driver that cannot tell is taken at its word
    }
    const std::uint64_t off =
        actual > bitsPerSecond_ ? actual - bitsPerSecond_ : bitsPerSecond_ - actual;
    if (off * 100 <= std::uint64_t{bitsPerSecond_} * kSpeedTolerancePercent) {
        return std::nullopt;
    }
    return SerialError::wrongSpeed(actual, bitsPerSecond_, path_);
}

void SerialPort::deliverOpened() {
    if (!isOpen()) {
        return;
    }
    readNotifier_->setEnabled(true);
    if (events_.opened) {
        events_.opened(*this);
    }
}
