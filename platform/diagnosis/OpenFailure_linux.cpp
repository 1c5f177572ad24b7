#include "OpenFailure.h"

#include <unistd.h>

#include <cerrno>

#include "AccessRefusal.h"
#include "PortHolder.h"

SerialError diagnoseOpenFailure(int number, const std::string& path, const std::string& ttyName) {
    SerialError error = SerialError::fromErrno(number, path);
    if (number == EBUSY) {
        const auto holder = findPortHolder(path, ttyName, HolderRoots{}, getpid());
        error.explanation = ttyName + " is in use by " +
                            (holder ? holder->name + " (process " + std::to_string(holder->pid) + ")"
                                    : std::string("another program"));
    } else if (number == EACCES) {
        error.explanation = explainRefusal(path, ttyName, systemAccounts());
    }
    return error;
}
