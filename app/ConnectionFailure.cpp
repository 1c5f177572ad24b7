#include "app/ConnectionFailure.h"

// A named holder says more than "busy" and stands in for it; any other explanation follows
// the system's reason, which the user may look up.
std::string connectionFailureText(const SerialError& error) {
    if (error.explanation.empty()) {
        return "Connection failed: " + error.message;
    }
    if (error.kind == SerialErrorKind::busy) {
        return "Connection failed: " + error.explanation;
    }
    return "Connection failed: " + error.message + ": " + error.explanation;
}
