#pragma once

#include <string>

#include "SerialError.h"

// What the status field says when the adapter could not be opened: the system's reason, and
// for a refused open what the user can do about it.
std::string connectionFailureText(const SerialError& error);
