#include "ConnectionFailure.h"

#include <cerrno>

std::string connectionFailureText(const SerialError& error) {
    std::string text = "Connection failed: " + error.message;
    if (error.number == EACCES) {
        text += " (you need access to the adapter: join the dialout group, then log in again)";
    }
    return text;
}
