#pragma once

#include <string>
#include <string_view>

// Diagnostic lines on standard output: plain text ended by a line feed, no level, no time.
// Each line goes out as it is written; one that cannot be written is dropped.
void consoleLine(std::string_view text);
// The text as a terminal may show it: control characters other than line feed, carriage
// return and tab are written as escapes ("\x1b"), so that the device cannot command the
// terminal (retitle it, clear it, or worse).
std::string escapedControls(std::string_view text);
