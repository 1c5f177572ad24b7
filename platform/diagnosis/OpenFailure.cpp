#include "platform/diagnosis/OpenFailure.h"

#include <cerrno>

std::string inUseBy(const std::string& ttyName, const std::optional<PortHolder>& holder) {
    return ttyName + " is in use by " +
           (holder ? holder->name + " (process " + std::to_string(holder->pid) + ")"
                   : std::string("another program"));
}

SerialError plainOpenFailure(int number, const std::string& path, const std::string& ttyName) {
    SerialError error = SerialError::fromErrno(number, path);
    if (number == EBUSY) {
        error.explanation = inUseBy(ttyName, std::nullopt);
    }
    return error;
}
