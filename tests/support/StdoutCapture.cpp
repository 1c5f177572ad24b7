#include "tests/support/StdoutCapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "serial/Console.h"

namespace {

// Console lines go out on a thread of their own; what was written before a switch of standard
// output belongs to the output before it.
void flushConsole() {
    std::fflush(stdout);
    (void)consoleFlushed(std::chrono::seconds(10));
}

}  // namespace

StdoutCapture::StdoutCapture() {
    flushConsole();
    char name[] = "/tmp/varnok-stdout-XXXXXX";
    file_ = mkstemp(name);
    if (file_ < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    unlink(name);
    savedStdout_ = dup(STDOUT_FILENO);
    dup2(file_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
    flushConsole();
    dup2(savedStdout_, STDOUT_FILENO);
    close(savedStdout_);
    close(file_);
}

std::string StdoutCapture::text() const {
    flushConsole();
    std::string all;
    char buffer[4096];
    for (off_t offset = 0;;) {
        const ssize_t n = pread(file_, buffer, sizeof buffer, offset);
        if (n <= 0) {
            break;
        }
        all.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return all;
}
