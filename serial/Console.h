#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/text/ControlEscapes.h"

// Diagnostic lines on standard output: plain text ended by a line feed, no level, no time.
// Writing one never waits for standard output: while it takes no lines (a terminal held by
// Ctrl+S, a pipe whose reader stopped) they are dropped, and their number follows once it
// takes lines again.
void consoleLine(std::string_view text);
// Waits at most `limit` for the lines written so far to have gone out; true once they have.
bool consoleFlushed(std::chrono::milliseconds limit);
// At exit, after the last line: waits at most `limit` for the lines to have gone out; those
// that have not are given up and counted in a last "… N console lines dropped", written if
// standard output takes it within `noticeLimit`.
void finishConsole(std::chrono::milliseconds limit, std::chrono::milliseconds noticeLimit);
// One console line of text the device sent or is sent: its carriage returns and line feeds are
// written as "\r" and "\n" as well, so that whatever the device sends stays on this one line
// and cannot pass for a line of the program's own.
void deviceTextLine(std::string_view prefix, std::string_view text);
