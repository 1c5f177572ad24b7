/*
 * Builds serial errors from an errno or a rate mismatch, and turns them into one line of text for
 * the user.
 */
#include "platform/port/SerialError.h"

#include <cerrno>
#include <cstring>

SerialError SerialError::fromErrno(int number, std::string path) {
    // strerror's text is copied into the message at once, before a later call can change it.
    return {.number = number, .message = std::strerror(number), .path = std::move(path)};
}

SerialError SerialError::wrongSpeed(unsigned actual, unsigned wanted, std::string path) {
    return {.number = EINVAL,
            .message = "the adapter runs at " + std::to_string(actual) + " bit/s, not " +
                       std::to_string(wanted) + " bit/s",
            .path = std::move(path)};
}

std::string SerialError::text() const {
    std::string text = message + " (errno " + std::to_string(number) + ") on " + path;
    if (!explanation.empty()) {
        text += ": " + explanation;
    }
    return text;
}
