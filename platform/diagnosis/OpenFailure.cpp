/*
 * Builds the failure text that needs no look-up, and the in-use sentence that the full diagnosis
 * shares.
 */
#include "platform/diagnosis/OpenFailure.h"

std::string inUseBy(const std::string& ttyName, const std::optional<PortHolder>& holder) {
    return ttyName + " is in use by " +
           (holder ? holder->name + " (process " + std::to_string(holder->pid) + ")"
                   : std::string("another program"));
}

SerialError plainOpenFailure(const SerialError& failure, const std::string& ttyName) {
    SerialError error = failure;
    // Other kinds keep whatever explanation the failure already carried.
    if (error.kind == SerialErrorKind::busy) {
        error.explanation = inUseBy(ttyName, std::nullopt);
    }
    return error;
}
