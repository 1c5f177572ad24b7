#pragma once

#include <termios.h>

#include <cstdint>

enum class Parity : std::uint8_t { none, odd, even };

// The terminal settings for the device's line, speed aside: raw bytes, 8 data bits, the
// given parity, one stop bit, no flow control, reads that return as soon as one byte is in.
termios lineSettings(const termios& current, Parity parity);
