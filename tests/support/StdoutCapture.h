#pragma once

#include <string>

// Catches what the program writes to standard output, as a user would see it on the console.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Everything written since the capture began.
    [[nodiscard]] std::string text() const;

private:
    int savedStdout_ = -1;
    int file_ = -1;
};
