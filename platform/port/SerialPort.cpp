#include "SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "CustomSpeed.h"
#include "OpenFailure.h"
#include "SystemCalls.h"

namespace {

// One read takes whatever has arrived, up to this much.
constexpr std::size_t kReadChunk = 4096;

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

std::unique_ptr<SerialPort> SerialPort::make(DeviceRegistry& registry, const std::string& path) {
    const std::optional<MatchingQuery> query = registry.serviceMatching(kSerialClientClass);
    RegistryObject iterator = kNoRegistryObject;
    if (!query || registry.getMatchingServices(*query, iterator) != kRegistrySuccess) {
        return nullptr;
    }
    std::unique_ptr<SerialPort> port;
    while (const RegistryObject service = registry.iteratorNext(iterator)) {
        if (!port && (readStringProperty(registry, service, kCalloutDeviceKey) == path ||
                      readStringProperty(registry, service, kDialinDeviceKey) == path)) {
            if (auto name = readStringProperty(registry, service, kTtyDeviceKey)) {
                port = std::make_unique<SerialPort>(path, std::move(*name));
            }
        }
        registry.release(service);
    }
    registry.release(iterator);
    return port;
}

SerialPort::SerialPort(std::string path, std::string name)
    : path_(std::move(path)), name_(std::move(name)) {}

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

std::optional<SerialError> SerialPort::open() {
    if (isOpen()) {
        return std::nullopt;
    }
    // Non-blocking only while opening, so that a line waiting for carrier cannot hang us.
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return raise(diagnoseOpenFailure(errno, path_, name_));
    }
    // The lock comes first: TIOCEXCL on a line someone else holds would lock them in too.
    // The lock also keeps out a second opener running as root, whom TIOCEXCL lets through.
    int failure = 0;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        failure = errno == EWOULDBLOCK ? EBUSY : errno;
    } else if (ioctl(fd, TIOCEXCL) != 0 || tcgetattr(fd, &savedSettings_) != 0 ||
               fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        ::close(fd);
        return raise(diagnoseOpenFailure(failure, path_, name_));
    }
    fd_ = fd;
    applyLineSettings();

    int modemLines = TIOCM_RTS | TIOCM_DTR;
    if (ioctl(fd_, TIOCMBIC, &modemLines) != 0) {
        raise(errno);
    }

    // Reading starts with the opened event, so no bytes can overtake it.
    readNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    readNotifier_->setEnabled(false);
    QObject::connect(readNotifier_.get(), &QSocketNotifier::activated, &deliveries_,
                     [this] { readAvailable(); });
    QMetaObject::invokeMethod(&deliveries_, [this] { deliverOpened(); }, Qt::QueuedConnection);
    return std::nullopt;
}

bool SerialPort::sendData(std::span<const std::uint8_t> bytes) {
    if (!isOpen()) {
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            systemCalls().write(fd_, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A write that takes nothing from a blocking descriptor will never take more.
            raise(n < 0 ? errno : EIO);
            return false;
        }
    }
    return true;
}

void SerialPort::close() {
    if (!isOpen()) {
        return;
    }
    readNotifier_.reset();
    // Put back what we found, once our output has gone, and without flow control, which
    // could keep a gone device's output from ever draining. Failures here concern a line
    // that may no longer exist; the descriptor is closed regardless.
    termios restored = savedSettings_;
    restored.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    retryOnInterrupt([&] { return tcsetattr(fd_, TCSADRAIN, &restored); });
    ioctl(fd_, TIOCNXCL);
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
        raise(EINVAL);
        return;
    }
    if (const int failure = setCustomSpeed(fd_, bitsPerSecond_); failure != 0) {
        raise(failure);
    }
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
    // The notifier also wakes for nothing now and then; a blocking read must not wait then.
    pollfd ready{fd_, POLLIN, 0};
    if (retryOnInterrupt([&] { return poll(&ready, 1, 0); }) <= 0) {
        return;
    }
    std::array<char, kReadChunk> buffer{};
    const ssize_t n = systemCalls().read(fd_, buffer.data(), buffer.size());
    if (n > 0) {
        if (events_.received) {
            events_.received(*this, QByteArrayView(buffer.data(), n));
        }
        return;
    }
    if (n < 0 && errno == EINTR) {
        return;
    }
    // A tty reads 0 or EIO once its device has hung up; other failures are passing ones.
    if (n == 0 || (n < 0 && isHangUp(errno)) || (ready.revents & (POLLHUP | POLLERR)) != 0) {
        // Closing deletes the notifier, which must not happen inside its own signal.
        readNotifier_->setEnabled(false);
        QMetaObject::invokeMethod(&deliveries_, [this] { handleRemoval(); }, Qt::QueuedConnection);
    }
}

void SerialPort::handleRemoval() {
    if (!isOpen()) {
        return;
    }
    raise(ENXIO);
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
