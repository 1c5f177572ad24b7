#pragma once

#include <termios.h>

enum class Parity { none, odd, even };

// The terminal settings for the device's line, speed aside: raw bytes, 8 data bits, the
// given parity, one stop bit, no flow control, reads that return as soon as one byte is in.
termios lineSettings(const termios& current, Parity parity);
