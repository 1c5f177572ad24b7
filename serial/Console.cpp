/*
 * Writes diagnostic lines to standard output through the shared LineOutput queue, escaping
 * controls and adding a line feed to each; flushing and finishing go to the same queue.
 */
#include "serial/Console.h"

#include "platform/process/LineOutput.h"

void deviceTextLine(std::string_view prefix, std::string_view text) {
    std::string line(prefix);
    line.reserve(prefix.size() + text.size());
    for (const char c : text) {
        // Escaped here because escapedControls keeps "\r" and "\n" by default.
        if (c == '\r') {
            line += "\\r";
        } else if (c == '\n') {
            line += "\\n";
        } else {
            line += c;
        }
    }
    consoleLine(line);
}

void consoleLine(std::string_view text) {
    std::string line = escapedControls(text);
    line += '\n';
    LineOutput::standardOutput().post(std::move(line));
}

bool consoleFlushed(std::chrono::milliseconds limit) { return LineOutput::standardOutput().flush(limit); }

void finishConsole(std::chrono::milliseconds limit, std::chrono::milliseconds noticeLimit) {
    LineOutput::standardOutput().finish(limit, noticeLimit);
}
