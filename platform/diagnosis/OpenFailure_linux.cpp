#include "platform/diagnosis/OpenFailure.h"

#include <unistd.h>

#include <cerrno>

#include "platform/diagnosis/AccessRefusal.h"

SerialError diagnoseOpenFailure(int number, const std::string& path, const std::string& ttyName) {
    SerialError error = SerialError::fromErrno(number, path);
    if (number == EBUSY) {
        error.explanation = inUseBy(ttyName, findPortHolder(path, ttyName, HolderRoots{}, getpid()));
    } else if (number == EACCES) {
        error.explanation = explainRefusal(path, ttyName, systemAccounts());
    }
    return error;
}

std::optional<SerialError> refuseLockFileHeld(const std::string& path, const std::string& ttyName) {
    const auto holder = findLockFileHolder(ttyName, HolderRoots{}, getpid());
    if (!holder) {
        return std::nullopt;
    }
    SerialError error = SerialError::fromErrno(EBUSY, path);
    error.explanation = inUseBy(ttyName, holder);
    return error;
}
