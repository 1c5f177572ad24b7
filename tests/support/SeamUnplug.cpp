#include "tests/support/SeamUnplug.h"

#include <poll.h>

#include <algorithm>

SeamUnplug::SeamUnplug(PseudoTerminal& pty, Step step, std::size_t count)
    : pty_(pty), step_(step), left_(count) {
    active_ = this;
    seam_->write = write;
    seam_->drain = drain;
}

SeamUnplug::~SeamUnplug() { active_ = nullptr; }

// The next write must not slip through before the port's line has seen the hang-up.
void SeamUnplug::countDown(int fd, std::size_t done) {
    if (left_ > 0 && (left_ -= std::min(done, left_)) == 0) {
        pty_.unplug();
        pollfd hangUp{fd, 0, 0};
        (void)poll(&hangUp, 1, 1000);
    }
}

// Writes no further than the step, so that a block the step falls in is cut there.
ssize_t SeamUnplug::write(int fd, const void* buffer, std::size_t size) {
    SeamUnplug& self = *active_;
    if (self.step_ != Step::bytesWritten || self.left_ == 0) {
        return self.real_.write(fd, buffer, size);
    }
    const ssize_t written = self.real_.write(fd, buffer, std::min(size, self.left_));
    if (written > 0) {
        self.countDown(fd, static_cast<std::size_t>(written));
    }
    return written;
}

int SeamUnplug::drain(int fd) {
    SeamUnplug& self = *active_;
    const int result = self.real_.drain(fd);
    if (self.step_ == Step::drains) {
        self.countDown(fd, 1);
    }
    return result;
}
