#pragma once

#include <string_view>

// Diagnostic lines on standard output: plain text ended by a line feed, no level, no time.
void consoleLine(std::string_view text);
// From the first connection on, every console line shows at once.
void makeConsoleUnbuffered();
