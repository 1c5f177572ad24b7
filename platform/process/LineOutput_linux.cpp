#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <utility>

#include "platform/process/LineOutput.h"
#include "platform/process/ProcessGuards.h"

namespace {

// A reader that has gone must cost this thread a failed write, not the process its life, even
// where SIGPIPE is not ignored. And a write of this thread must never stop the process: a
// terminal with `stty tostop` stops a background job that writes to it with SIGTTOU, unless
// the writing thread blocks that signal (then the write goes through; see heldBackByTerminal).
void blockWriteSignalsInThisThread() {
    sigset_t blocked;
    (void)sigemptyset(&blocked);
    (void)sigaddset(&blocked, SIGPIPE);
    (void)sigaddset(&blocked, SIGTTOU);
    (void)pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

// Whether `fd` is the controlling terminal of a process group in the background, with
// `stty tostop` set: the user asked that such a job not write to it, so its lines count as
// dropped, and the count comes out once the job is in the foreground again (`fg`).
bool heldBackByTerminal(int fd) {
    const pid_t foreground = tcgetpgrp(fd);  // fails for anything but our controlling terminal
    termios settings{};
    return foreground > 0 && foreground != getpgrp() && tcgetattr(fd, &settings) == 0 &&
           (settings.c_lflag & TOSTOP) != 0;
}

// Once poll has found room, a pipe takes this much in one piece without waiting, so the
// writer only ever waits in poll, where giving up can reach it.
constexpr std::size_t kPieceLimit = PIPE_BUF;

// The next piece of `text` from `from`: whole lines up to kPieceLimit, so that giving up between
// pieces tears no line shorter than that.
std::size_t pieceAt(const std::string& text, std::size_t from) {
    const std::size_t left = text.size() - from;
    if (left <= kPieceLimit) {
        return left;
    }
    const std::size_t lastEnd = text.rfind('\n', from + kPieceLimit - 1);
    return lastEnd != std::string::npos && lastEnd >= from ? lastEnd + 1 - from : kPieceLimit;
}

}  // namespace

LineOutput::LineOutput(int fd, std::size_t queueLimit)
    : fd_(fd), queueLimit_(queueLimit), giveUp_(fd >= 0 ? eventfd(0, EFD_CLOEXEC) : -1) {
    if (fd_ >= 0) {
        writer_ = std::thread([this] { writeLoop(); });
    }
}

LineOutput::~LineOutput() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (writer_.joinable()) {
        writer_.join();
    }
    if (giveUp_ >= 0) {
        (void)close(giveUp_);
    }
}

LineOutput& LineOutput::standardOutput() {
    // Never destroyed: its writer may be waiting on a stopped reader when the program ends.
    static auto* const output = new LineOutput(standardOutputWasAbsent() ? -1 : STDOUT_FILENO);
    return *output;
}

std::string LineOutput::droppedNotice(std::size_t count) {
    return "\u2026 " + std::to_string(count) + (count == 1 ? " console line" : " console lines") +
           " dropped\n";
}

void LineOutput::post(std::string line) {
    if (fd_ < 0) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        // One line always fits an empty queue, however long it is; after `finish`, none does.
        if (finishing_ || (!queue_.empty() && queuedBytes_ + line.size() > queueLimit_)) {
            ++dropped_;
            noticePending_ = true;
            return;
        }
        if (dropped_ > 0) {
            queueNotice();
        }
        queuedBytes_ += line.size();
        queue_.push_back({std::move(line), 1});
    }
    wake_.notify_one();
}

bool LineOutput::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return idle() || finished_; });
}

void LineOutput::finish(std::chrono::milliseconds limit, std::chrono::milliseconds noticeLimit) {
    if (fd_ < 0) {
        return;
    }
    std::unique_lock lock(mutex_);
    (void)idle_.wait_for(lock, limit, [this] { return idle() || finished_; });
    finishing_ = true;
    noticeLimit_ = noticeLimit;
    wake_.notify_one();
    const std::uint64_t one = 1;
    (void)!write(giveUp_, &one, sizeof one);
    // The writer waits for room at most `noticeLimit`; a little more covers its last write.
    const bool ended = idle_.wait_for(lock, noticeLimit * 2, [this] { return finished_; });
    lock.unlock();
    // A writer that has said its last returns at once, so it is joined; one still inside a
    // write to a stopped reader is left to the end of the process.
    if (ended && writer_.joinable()) {
        writer_.join();
    }
}

bool LineOutput::idle() const { return queue_.empty() && !noticePending_ && !writing_; }

void LineOutput::queueNotice() {
    queue_.push_back({droppedNotice(dropped_), dropped_});
    queuedBytes_ += queue_.back().text.size();
    dropped_ = 0;
    noticePending_ = false;
}

LineOutput::Batch LineOutput::takeBatch() {
    if (queue_.empty()) {
        queueNotice();
    }
    Batch batch;
    batch.text.reserve(queuedBytes_ + 1);
    if (std::exchange(torn_, false)) {
        batch.text += '\n';
    }
    for (const Entry& entry : queue_) {
        batch.text += entry.text;
        batch.ends.emplace_back(batch.text.size(), entry.lines);
    }
    queue_.clear();
    queuedBytes_ = 0;
    return batch;
}

void LineOutput::writeLoop() {
    blockWriteSignalsInThisThread();
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock,
                   [this] { return stopping_ || finishing_ || !queue_.empty() || noticePending_; });
        if (finishing_) {
            writeLastNotice(lock);
            return;
        }
        if (queue_.empty() && !noticePending_) {
            return;  // stopping, with everything written
        }
        const Batch batch = takeBatch();
        writing_ = true;
        lock.unlock();
        const std::size_t written = writeWhole(batch.text);
        lock.lock();
        writing_ = false;
        if (written < batch.text.size()) {
            countUnwritten(batch, written);
        }
        if (idle()) {
            idle_.notify_all();
        }
    }
}

std::size_t LineOutput::writeWhole(const std::string& text) const {
    std::size_t done = 0;
    while (done < text.size() && waitForRoom()) {
        const ssize_t n = ::write(fd_, text.data() + done, pieceAt(text, done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
    return done;
}

// Another program on the same description may have made it non-blocking; the writer waits
// here for room all the same, as a blocking write would.
bool LineOutput::waitForRoom() const {
    std::array<pollfd, 2> ready{{{.fd = fd_, .events = POLLOUT, .revents = 0},
                                  {.fd = giveUp_, .events = POLLIN, .revents = 0}}};
    for (;;) {
        if (poll(ready.data(), ready.size(), -1) > 0) {
            return ready[1].revents == 0 && !heldBackByTerminal(fd_);
        }
        if (errno != EINTR) {
            return true;  // the write tells what is wrong
        }
    }
}

// A line cut by the failure counts as dropped too: the output holds only its start.
void LineOutput::countUnwritten(const Batch& batch, std::size_t written) {
    for (const auto& [end, lines] : batch.ends) {
        if (end > written) {
            dropped_ += lines;
        }
    }
    torn_ = written > 0 && batch.text[written - 1] != '\n';
}

// The notice is written in one piece once the descriptor has room, and only then, so this
// write cannot hold up the exit.
void LineOutput::writeLastNotice(std::unique_lock<std::mutex>& lock) {
    for (const Entry& entry : queue_) {
        dropped_ += entry.lines;
    }
    queue_.clear();
    queuedBytes_ = 0;
    if (dropped_ > 0) {
        const std::string notice = (torn_ ? "\n" : "") + droppedNotice(dropped_);
        const auto limit = static_cast<int>(noticeLimit_.count());
        lock.unlock();
        pollfd room{.fd = fd_, .events = POLLOUT, .revents = 0};
        if (poll(&room, 1, limit) == 1 && (room.revents & POLLOUT) != 0 && !heldBackByTerminal(fd_)) {
            (void)!::write(fd_, notice.data(), notice.size());
        }
        lock.lock();
    }
    finished_ = true;
    idle_.notify_all();
}
