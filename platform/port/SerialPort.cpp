#include "platform/port/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <thread>

#include "platform/port/CustomSpeed.h"
#include "platform/port/DeviceNode.h"
#include "platform/port/SystemCalls.h"

namespace {

using Clock = std::chrono::steady_clock;

// One read takes whatever has arrived, up to this much.
constexpr std::size_t kReadChunk = 4096;
// How often the driver's output queue is looked at while waiting for it to empty: a byte
// takes about a quarter of a millisecond at the device's rate.
constexpr std::chrono::milliseconds kQueueLookInterval{1};

bool isHangUp(int errorNumber) {
    return errorNumber == EIO || errorNumber == ENXIO || errorNumber == ENODEV;
}

template <typename Call>
int retryOnInterrupt(Call call) {
    int result = 0;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace

SerialPort::SerialPort(std::string path, std::string name, DeviceNumbers numbers)
    : path_(std::move(path)), name_(std::move(name)), numbers_(numbers) {}

SerialPort::~SerialPort() {
    events_ = {};
    close();
}

void SerialPort::setBaudRate(unsigned bitsPerSecond) {
    bitsPerSecond_ = bitsPerSecond;
    applyLineSettings();
}

void SerialPort::setAllowsNonStandardBaudRates(bool allowed) {
    allowsNonStandardBaudRates_ = allowed;
    applyLineSettings();
}

void SerialPort::setParity(Parity parity) {
    parity_ = parity;
    applyLineSettings();
}

void SerialPort::setEvents(SerialPortEvents events) { events_ = std::move(events); }

void SerialPort::setOpenFailureHooks(OpenFailureHooks hooks) {
    openFailureHooks_ = std::move(hooks);
}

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
        return raise(explainFailure(std::move(*failure)));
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
    QMetaObject::invokeMethod(&deliveries_, [this] { deliverOpened(); }, Qt::QueuedConnection);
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

bool SerialPort::sendData(std::span<const std::uint8_t> bytes) {
    if (!isOpen()) {
        return false;
    }
    std::size_t written = 0;
    Clock::time_point deadline = Clock::now() + kStallLimit;
    while (written < bytes.size()) {
        const ssize_t n =
            systemCalls().write(fd_, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            deadline = Clock::now() + kStallLimit;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        std::optional<SerialError> failure;
        if (n == 0) {
            // A write that takes nothing and gives no reason will not take more later.
            failure = SerialError::of(SerialErrorKind::system, path_);
        } else if (errno == EAGAIN) {
            failure = waitUntilWritable(deadline);
        } else {
            failure = SerialError::fromErrno(errno, path_);
        }
        if (failure) {
            raise(std::move(*failure));
            return false;
        }
    }
    return true;
}

bool SerialPort::drain() {
    if (!isOpen()) {
        return false;
    }
    if (auto failure = waitUntilSent()) {
        raise(std::move(*failure));
        return false;
    }
    return true;
}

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
    const std::uint64_t off = actual > bitsPerSecond_ ? actual - bitsPerSecond_ : bitsPerSecond_ - actual;
    if (off * 100 <= std::uint64_t{bitsPerSecond_} * kSpeedTolerancePercent) {
        return std::nullopt;
    }
    return SerialError::wrongSpeed(actual, bitsPerSecond_, path_);
}

// None once the line takes bytes again, or has hung up (the next write tells which).
std::optional<SerialError> SerialPort::waitUntilWritable(Clock::time_point deadline) const {
    pollfd ready{.fd = fd_, .events = POLLOUT, .revents = 0};
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return SerialError::of(SerialErrorKind::stalled, path_);
        }
        const int n = poll(&ready, 1, static_cast<int>(left.count()));
        if (n > 0) {
            return std::nullopt;
        }
        if (n < 0 && errno != EINTR) {
            return SerialError::fromErrno(errno, path_);
        }
    }
}

// tcdrain alone waits without bound for a line that stopped sending, so the driver's queue
// is watched first, with the bound of a write. Once it is empty, tcdrain waits for what the
// adapter still holds, as far as its driver can tell.
std::optional<SerialError> SerialPort::waitUntilSent() const {
    int lastQueued = std::numeric_limits<int>::max();
    Clock::time_point deadline = Clock::now() + kStallLimit;
    while (true) {
        int queued = 0;
        if (systemCalls().queuedOutput(fd_, &queued) != 0) {
            if (errno == EINTR) {
                continue;
            }
            break;  // a driver that cannot tell leaves it to tcdrain
        }
        if (queued <= 0) {
            break;
        }
        if (queued < lastQueued) {
            lastQueued = queued;
            deadline = Clock::now() + kStallLimit;
        } else if (Clock::now() >= deadline) {
            return SerialError::of(SerialErrorKind::stalled, path_);
        }
        std::this_thread::sleep_for(kQueueLookInterval);
    }
    if (retryOnInterrupt([&] { return systemCalls().drain(fd_); }) != 0) {
        return SerialError::fromErrno(errno, path_);
    }
    return std::nullopt;
}

// Failures here concern a line that may no longer exist; the descriptor is closed regardless.
void SerialPort::release(const termios& restored) {
    retryOnInterrupt([&] { return tcsetattr(fd_, TCSANOW, &restored); });
    ioctl(fd_, TIOCNXCL);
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

void SerialPort::readAvailable() {
    std::array<char, kReadChunk> buffer{};
    const ssize_t n = systemCalls().read(fd_, buffer.data(), buffer.size());
    if (n > 0) {
        if (events_.received) {
            events_.received(*this, QByteArrayView(buffer.data(), n));
        }
        return;
    }
    // The notifier also wakes for nothing now and then, and finds nothing to read (EAGAIN).
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    // A tty reads 0 or EIO once its device has hung up; other failures are passing ones.
    if (n == 0 || isHangUp(errno)) {
        // Closing deletes the notifier, which must not happen inside its own signal.
        readNotifier_->setEnabled(false);
        QMetaObject::invokeMethod(&deliveries_, [this] { handleRemoval(); }, Qt::QueuedConnection);
    }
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

SerialError SerialPort::raise(int errorNumber) {
    return raise(SerialError::fromErrno(errorNumber, path_));
}

SerialError SerialPort::raise(SerialError error) {
    if (events_.error) {
        events_.error(*this, error);
    }
    return error;
}
