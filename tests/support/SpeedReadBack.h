#pragma once

// The input and output speed the terminal driver holds for `fd`, read with termios2, which
// reports any rate (glibc's termios reports only the standard ones). -1 if it cannot be read.
struct LineSpeed {
    long input = -1;
    long output = -1;
};
LineSpeed readBackSpeed(int fd);
