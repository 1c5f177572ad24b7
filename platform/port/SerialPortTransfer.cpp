// Reading and writing: the bounded write, the stall and the drain.
#include "platform/port/SerialPort.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/port/RetryOnInterrupt.h"
#include "platform/port/SystemCalls.h"

namespace {

// One read takes whatever has arrived, up to this much.
constexpr std::size_t kReadChunk = 4096;
// How often the driver's output queue is looked at while waiting for it to empty: a byte
// takes about a quarter of a millisecond at the device's rate.
constexpr std::chrono::milliseconds kQueueLookInterval{1};

bool isHangUp(int errorNumber) {
    return errorNumber == EIO || errorNumber == ENXIO || errorNumber == ENODEV;
}

}  // namespace

bool SerialPort::sendData(std::span<const std::uint8_t> bytes) {
    if (!isOpen()) {
        return false;
    }
    std::size_t written = 0;
    Clock::TimePoint deadline = clock_.now() + kStallLimit;
    while (written < bytes.size()) {
        const ssize_t n = systemCalls().write(fd_, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            deadline = clock_.now() + kStallLimit;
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

// None once the line takes bytes again, or has hung up (the next write tells which).
std::optional<SerialError> SerialPort::waitUntilWritable(Clock::TimePoint deadline) const {
    pollfd ready{.fd = fd_, .events = POLLOUT, .revents = 0};
    while (true) {
        if (clock_.now() >= deadline) {
            return SerialError::of(SerialErrorKind::stalled, path_);
        }
        const int n = clock_.pollUntil(ready, deadline);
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
    Clock::TimePoint deadline = clock_.now() + kStallLimit;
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
            deadline = clock_.now() + kStallLimit;
        } else if (clock_.now() >= deadline) {
            return SerialError::of(SerialErrorKind::stalled, path_);
        }
        clock_.sleepUntil(clock_.now() + kQueueLookInterval);
    }
    if (retryOnInterrupt([&] { return systemCalls().drain(fd_); }) != 0) {
        return SerialError::fromErrno(errno, path_);
    }
    return std::nullopt;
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
        QMetaObject::invokeMethod(
            &deliveries_, [this] { handleRemoval(); }, Qt::QueuedConnection);
    }
}
