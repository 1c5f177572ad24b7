#include "app/ConnectionFailure.h"

#include "platform/text/ControlEscapes.h"

namespace {

// A named holder says more than "busy" and stands in for it; any other explanation follows
// the system's reason, which the user may look up.
std::string failureText(const SerialError& error) {
    if (error.explanation.empty()) {
        return "Connection failed: " + error.message;
    }
    if (error.kind == SerialErrorKind::busy) {
        return "Connection failed: " + error.explanation;
    }
    return "Connection failed: " + error.message + ": " + error.explanation;
}

}  // namespace

// The explanation holds the system's names (a process, a user, a group, a node), which may
// hold anything.
std::string connectionFailureText(const SerialError& error) {
    return escapedControls(failureText(error), "");
}
