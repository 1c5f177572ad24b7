#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What a failure of the serial line means to the program. The system's error numbers become
// kinds in one place (kindOfErrno); the kinds the program finds out itself (a node that leads
// elsewhere, a removal, a rate the driver cannot make, a stall) have no system number at all.
enum class SerialErrorKind : std::uint8_t {
    noDevice,   // the path leads to no device, or to none the registry lists
    otherNode,  // the path no longer leads to the device that was listed
    busy,       // another program holds the line
    refused,    // the user may not open the line
    removed,    // the device went from the system while its line was open
    wrongRate,  // the line cannot run at the rate asked for
    stalled,    // the line took no byte for as long as a write may wait
    system,     // any other failure of a system call
};

// A failure of the serial line: its kind, the system's message for it and the device it
// concerns.
struct SerialError {
    SerialErrorKind kind = SerialErrorKind::system;
    // The error number a system call returned, kept as the fact it is; none when no call
    // returned one.
    std::optional<int> systemNumber;
    std::string message;
    std::string path;
    // What is known of the cause beyond the kind, for the user: who holds a busy device,
    // what access a refused one lacks. Often empty, and defaulted so that errors built without
    // it need not name it; GCC's -Wmissing-field-initializers wants the braces to see that.
    std::string explanation{};  // NOLINT(readability-redundant-member-init): the braces are for GCC, above

    // A system call's failure with the error number it returned.
    static SerialError fromErrno(int number, std::string path);
    // A failure the program found out itself, with the message of the kind's text number.
    static SerialError of(SerialErrorKind kind, std::string path);
    // The driver runs the line at another rate than the one asked for.
    static SerialError wrongSpeed(unsigned actual, unsigned wanted, std::string path);

    // For example "No such device or address (errno 6) on /dev/ttyUSB0", followed by ": " and
    // the explanation when there is one. The number is the system's when a call returned one,
    // else the kind's text number.
    [[nodiscard]] std::string text() const;
};

// The one place where the system's error numbers become kinds.
SerialErrorKind kindOfErrno(int number);

// The console's line names a POSIX error number for every failure, and users and their
// scripts read those lines. So each kind has the number its text names when no system call
// returned one. This is a convention of the text, not a fact about the failure:
//
//   noDevice   ENOENT     "No such file or directory"
//   otherNode  ENODEV     "No such device"
//   busy       EBUSY      "Device or resource busy"
//   refused    EACCES     "Permission denied"
//   removed    ENXIO      "No such device or address"
//   wrongRate  EINVAL     "Invalid argument"
//   stalled    ETIMEDOUT  "Connection timed out"
//   system     EIO        "Input/output error"
int textNumber(SerialErrorKind kind);
