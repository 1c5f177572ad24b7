#include "StdoutCapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

StdoutCapture::StdoutCapture() {
    std::fflush(stdout);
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
    std::fflush(stdout);
    dup2(savedStdout_, STDOUT_FILENO);
    close(savedStdout_);
    close(file_);
}

std::string StdoutCapture::text() const {
    std::fflush(stdout);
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
