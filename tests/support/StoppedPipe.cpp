/*
 * Gives a test a pipe whose reader thread, started in the constructor, waits until resume() or the
 * watchdog lets it go, then appends what arrives to a shared text under the mutex and wakes
 * waitFor() on each chunk. The destructor sets both flags so a still-stopped reader goes on,
 * closes the write end and joins before closing the read end.
 */
#include "tests/support/StoppedPipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <stdexcept>

#include "serial/Console.h"

StoppedPipe::StoppedPipe() {
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    reader_ = std::thread([this] { read(); });
}

StoppedPipe::~StoppedPipe() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
        resumed_ = true;
    }
    changed_.notify_all();
    close(writeEnd_);
    reader_.join();
    close(readEnd_);
}

void StoppedPipe::resume() {
    {
        const std::lock_guard lock(mutex_);
        resumed_ = true;
    }
    changed_.notify_all();
}

bool StoppedPipe::waitFor(const std::string& part, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return text_.find(part) != std::string::npos; });
}

std::string StoppedPipe::text() const {
    const std::lock_guard lock(mutex_);
    return text_;
}

bool StoppedPipe::rescued() const {
    const std::lock_guard lock(mutex_);
    return rescued_;
}

void StoppedPipe::read() {
    {
        std::unique_lock lock(mutex_);
        // The wait returns false only when the watchdog runs out with resumed_ still unset; the
        // reader then goes on anyway, and rescued_ records that it had to.
        if (!changed_.wait_for(lock, kWatchdog, [this] { return resumed_; })) {
            rescued_ = true;
        }
    }
    std::array<char, 4096> buffer{};
    for (;;) {
        pollfd ready{readEnd_, POLLIN, 0};
        // The 50 ms poll lets the loop check closing_ while no data comes; once the write end is
        // closed and the pipe is empty, read returns 0 and the loop ends.
        if (poll(&ready, 1, 50) != 1) {
            const std::lock_guard lock(mutex_);
            if (closing_) {
                return;
            }
            continue;
        }
        const ssize_t n = ::read(readEnd_, buffer.data(), buffer.size());
        if (n <= 0) {
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            text_.append(buffer.data(), static_cast<std::size_t>(n));
        }
        changed_.notify_all();
    }
}

// Queued console lines are waited for before the switch, so that lines written earlier still reach
// the old standard output.
StdoutRedirect::StdoutRedirect(int fd) {
    std::fflush(stdout);
    (void)consoleFlushed(std::chrono::seconds(10));
    saved_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
}

StdoutRedirect::~StdoutRedirect() {
    (void)consoleFlushed(std::chrono::seconds(10));
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
}
