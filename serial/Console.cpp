#include "Console.h"

#include <cstdio>

void consoleLine(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

void makeConsoleUnbuffered() {
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}
