/*
 * Turns system error numbers into kinds and kinds into text numbers, and builds the errors and
 * their one-line text. fromErrno keeps the call's own number; of and wrongSpeed keep none, so
 * text() falls back to the kind's text number.
 */
#include "platform/error/SerialError.h"

#include <cerrno>
#include <cstring>

SerialErrorKind kindOfErrno(int number) {
    switch (number) {
        // A missing path and a device that answers no more both read as no device.
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return SerialErrorKind::noDevice;
        case EBUSY:
            return SerialErrorKind::busy;
        case EACCES:
            return SerialErrorKind::refused;
        case ETIMEDOUT:
            return SerialErrorKind::stalled;
        // Any number not listed, such as EPERM, becomes system, while fromErrno still keeps the
        // number itself for the text.
        default:
            return SerialErrorKind::system;
    }
}

int textNumber(SerialErrorKind kind) {
    switch (kind) {
        case SerialErrorKind::noDevice:
            return ENOENT;
        case SerialErrorKind::otherNode:
            return ENODEV;
        case SerialErrorKind::busy:
            return EBUSY;
        case SerialErrorKind::refused:
            return EACCES;
        case SerialErrorKind::removed:
            return ENXIO;
        case SerialErrorKind::wrongRate:
            return EINVAL;
        case SerialErrorKind::stalled:
            return ETIMEDOUT;
        case SerialErrorKind::system:
            return EIO;
    }
    // Reached only by a value outside the enum's listed kinds, since each listed case returns.
    return EIO;
}

SerialError SerialError::fromErrno(int number, std::string path) {
    return {.kind = kindOfErrno(number),
            .systemNumber = number,
            .message = std::strerror(number),
            .path = std::move(path)};
}

SerialError SerialError::of(SerialErrorKind kind, std::string path) {
    return {.kind = kind,
            .systemNumber = std::nullopt,
            .message = std::strerror(textNumber(kind)),
            .path = std::move(path)};
}

SerialError SerialError::wrongSpeed(unsigned actual, unsigned wanted, std::string path) {
    // of sets the EINVAL message first; the rate sentence replaces it, while text() still names
    // EINVAL's number through textNumber.
    SerialError error = of(SerialErrorKind::wrongRate, std::move(path));
    error.message = "the adapter runs at " + std::to_string(actual) + " bit/s, not " +
                    std::to_string(wanted) + " bit/s";
    return error;
}

std::string SerialError::text() const {
    // A busy error from of shows EBUSY's number, and one from fromErrno(EBUSY) shows the same
    // number, there as the call's own.
    const int number = systemNumber.value_or(textNumber(kind));
    std::string text = message + " (errno " + std::to_string(number) + ") on " + path;
    if (!explanation.empty()) {
        text += ": " + explanation;
    }
    return text;
}
