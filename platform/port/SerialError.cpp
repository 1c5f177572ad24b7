#include "SerialError.h"

#include <cstring>

SerialError SerialError::fromErrno(int number, std::string path) {
    return {number, std::strerror(number), std::move(path)};
}

std::string SerialError::text() const {
    std::string text = message + " (errno " + std::to_string(number) + ") on " + path;
    if (!explanation.empty()) {
        text += ": " + explanation;
    }
    return text;
}
