#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>

#include "LineOutput.h"

namespace {

// A reader that has gone must cost this thread a failed write, not the process its life, even
// where SIGPIPE is not ignored.
void blockBrokenPipeInThisThread() {
    sigset_t pipeSignal;
    (void)sigemptyset(&pipeSignal);
    (void)sigaddset(&pipeSignal, SIGPIPE);
    (void)pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
}

// Another program on the same description may have made it non-blocking; the writer then
// waits here for room, as a blocking write would.
bool waitForRoom(int fd) {
    pollfd room{.fd = fd, .events = POLLOUT, .revents = 0};
    return poll(&room, 1, -1) == 1 || errno == EINTR;
}

}  // namespace

LineOutput::LineOutput(int fd, std::size_t queueLimit)
    : fd_(fd), queueLimit_(queueLimit), writer_([this] { writeLoop(); }) {}

LineOutput::~LineOutput() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
}

LineOutput& LineOutput::standardOutput() {
    // Never destroyed: its writer may be waiting on a stopped reader when the program ends.
    static auto* const output = new LineOutput(STDOUT_FILENO);
    return *output;
}

std::string LineOutput::droppedNotice(std::size_t count) {
    return "\u2026 " + std::to_string(count) + (count == 1 ? " console line" : " console lines") +
           " dropped\n";
}

void LineOutput::post(std::string line) {
    {
        const std::lock_guard lock(mutex_);
        // One line always fits an empty queue, however long it is.
        if (!queue_.empty() && queuedBytes_ + line.size() > queueLimit_) {
            ++dropped_;
            noticePending_ = true;
            return;
        }
        if (dropped_ > 0) {
            queue_.push_back(droppedNotice(std::exchange(dropped_, 0)));
            queuedBytes_ += queue_.back().size();
            noticePending_ = false;
        }
        queuedBytes_ += line.size();
        queue_.push_back(std::move(line));
    }
    wake_.notify_one();
}

bool LineOutput::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit,
                          [this] { return queue_.empty() && !noticePending_ && !writing_; });
}

std::string LineOutput::takeBatch() {
    if (queue_.empty()) {
        noticePending_ = false;
        return droppedNotice(std::exchange(dropped_, 0));
    }
    std::string batch;
    batch.reserve(queuedBytes_);
    for (const std::string& line : queue_) {
        batch += line;
    }
    queue_.clear();
    queuedBytes_ = 0;
    return batch;
}

void LineOutput::writeLoop() {
    blockBrokenPipeInThisThread();
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty() || noticePending_; });
        if (queue_.empty() && !noticePending_) {
            return;  // stopping, with everything written
        }
        const std::size_t noticeCount = queue_.empty() ? dropped_ : 0;
        const std::string batch = takeBatch();
        writing_ = true;
        lock.unlock();
        const std::size_t written = writeWhole(batch);
        lock.lock();
        writing_ = false;
        if (written < batch.size()) {
            countUnwritten(batch, written, noticeCount);
        }
        if (queue_.empty() && !noticePending_) {
            idle_.notify_all();
        }
    }
}

std::size_t LineOutput::writeWhole(const std::string& batch) const {
    std::size_t done = 0;
    while (done < batch.size()) {
        const ssize_t n = ::write(fd_, batch.data() + done, batch.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EINTR || (errno == EAGAIN && waitForRoom(fd_)))) {
            continue;
        } else {
            break;
        }
    }
    return done;
}

// A line cut by the failure counts as dropped too: the output holds only its start.
void LineOutput::countUnwritten(const std::string& batch, std::size_t written,
                                std::size_t noticeCount) {
    if (noticeCount > 0) {
        dropped_ += noticeCount;
        return;
    }
    const auto unwritten =
        std::count(batch.begin() + static_cast<std::ptrdiff_t>(written), batch.end(), '\n');
    dropped_ += static_cast<std::size_t>(unwritten);
}
