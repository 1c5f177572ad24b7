#pragma once

#include <string>

#include "platform/error/SerialError.h"

// What the status field says when the adapter could not be opened: the system's reason, and
// what the program found out about it, such as who holds the adapter or what access is missing.
std::string connectionFailureText(const SerialError& error);
