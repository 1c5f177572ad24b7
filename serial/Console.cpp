#include "Console.h"

#include <cstdio>

// A console that cannot be written to has nowhere left to report that; the program goes on.
void consoleLine(std::string_view text) {
    (void)std::fwrite(text.data(), 1, text.size(), stdout);
    (void)std::fputc('\n', stdout);
}

void makeConsoleUnbuffered() {
    (void)std::fflush(stdout);
    (void)std::setvbuf(stdout, nullptr, _IONBF, 0);
}
