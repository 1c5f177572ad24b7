#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// Whole lines to a descriptor that may stop taking them (a terminal held by Ctrl+S, a pipe whose
// reader stopped), without ever holding up the thread that posts them.
//
// A thread of its own does the writing, with the descriptor as it is. Making the descriptor
// non-blocking instead would change the file description it shares with the shell and every
// other program on the same terminal or pipe, which would then see EAGAIN where they expect to
// wait, and the change would outlive this program.
//
// Posted lines wait in a queue of bounded size; a line that finds the queue full is dropped and
// counted. Once the output takes lines again, the count comes out as a line of its own, in the
// place of the lines it stands for. What comes out keeps the order it was posted in, and a
// partial write is continued, so no line is torn by this writer.
class LineOutput {
public:
    static constexpr std::size_t kQueueLimit = std::size_t{64} * 1024;

    explicit LineOutput(int fd, std::size_t queueLimit = kQueueLimit);
    LineOutput(const LineOutput&) = delete;
    LineOutput& operator=(const LineOutput&) = delete;
    // Writes what is queued first: the descriptor must take it by then, or this waits.
    ~LineOutput();

    // Standard output's, made at the first call and never ended, so that a stopped reader can
    // hold up neither the window nor the program's exit.
    static LineOutput& standardOutput();

    // `line` is one line, ended by a line feed. Never waits for the descriptor.
    void post(std::string line);
    // Waits at most `limit` for everything posted to have been written, or to have failed;
    // true when it has.
    bool flush(std::chrono::milliseconds limit);

    // The line that stands for `count` dropped lines.
    static std::string droppedNotice(std::size_t count);

private:
    void writeLoop();
    // What the writer takes next, under the lock: every queued line, or the dropped count.
    std::string takeBatch();
    // How many bytes of the batch went out: all of them unless the descriptor failed.
    [[nodiscard]] std::size_t writeWhole(const std::string& batch) const;
    // Under the lock, after a failed write: what did not go out counts as dropped, but only a
    // line posted later brings the count out, so a descriptor that fails for good is not
    // tried again and again.
    void countUnwritten(const std::string& batch, std::size_t written, std::size_t noticeCount);

    const int fd_;
    const std::size_t queueLimit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::string> queue_;
    std::size_t queuedBytes_ = 0;
    std::size_t dropped_ = 0;
    // Lines were dropped for a full queue: the count goes out once the queue is written.
    bool noticePending_ = false;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread writer_;
};
