/*
 * Explains failed opens on Linux: a busy node gets its holder's name, a refused one the access it
 * lacks, and a lock file's living holder can refuse an open outright.
 */
#include "platform/diagnosis/OpenFailure.h"

#include <unistd.h>

#include "platform/diagnosis/AccessRefusal.h"

SerialError diagnoseOpenFailure(const SerialError& failure, const std::string& ttyName) {
    SerialError error = failure;
    if (error.kind == SerialErrorKind::busy) {
        error.explanation =
            inUseBy(ttyName, findPortHolder(error.path, ttyName, HolderRoots{}, getpid()));
    } else if (error.kind == SerialErrorKind::refused) {
        error.explanation = explainRefusal(error.path, ttyName, systemAccounts());
    }
    return error;
}

std::optional<SerialError> refuseLockFileHeld(const std::string& path, const std::string& ttyName) {
    const auto holder = findLockFileHolder(ttyName, HolderRoots{}, getpid());
    // No lock file names a living holder, so there is nothing to refuse.
    if (!holder) {
        return std::nullopt;
    }
    SerialError error = SerialError::of(SerialErrorKind::busy, path);
    error.explanation = inUseBy(ttyName, holder);
    return error;
}
