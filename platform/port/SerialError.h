#pragma once

#include <string>

// A failure of the serial line: the POSIX error number, the system's message for it and the
// device it concerns.
struct SerialError {
    int number = 0;
    std::string message;
    std::string path;
    // What is known of the cause beyond the number, for the user: who holds a busy device,
    // what access a refused one lacks. Often empty, and defaulted so that errors built without
    // it need not name it; GCC's -Wmissing-field-initializers wants the braces to see that.
    std::string explanation{};  // NOLINT(readability-redundant-member-init): the braces are for GCC, above

    static SerialError fromErrno(int number, std::string path);
    // The driver runs the line at another rate than the one asked for. Filed under EINVAL,
    // the rate the driver was given being one it cannot make.
    static SerialError wrongSpeed(unsigned actual, unsigned wanted, std::string path);

    // For example "No such device or address (errno 6) on /dev/ttyUSB0", followed by ": " and
    // the explanation when there is one.
    [[nodiscard]] std::string text() const;
};
