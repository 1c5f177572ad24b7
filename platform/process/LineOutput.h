#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Whole lines to a descriptor that may stop taking them (a terminal held by Ctrl+S, a pipe whose
// reader stopped), without ever holding up the thread that posts them.
//
// A thread of its own does the writing, with the descriptor as it is. Making the descriptor
// non-blocking instead would change the file description it shares with the shell and every
// other program on the same terminal or pipe, which would then see EAGAIN where they expect to
// wait, and the change would outlive this program.
//
// Posted lines wait in a queue of bounded size; a line that finds the queue full is dropped and
// counted, and so is every line of a write that failed (a full disk, a reader that has gone)
// or that a terminal does not allow (a background job's, with `stty tostop`).
// Once the output takes lines again, the count comes out as a line of its own, in the place of
// the lines it stands for. What comes out keeps the order it was posted in, and a partial write
// is continued, so no line is torn by this writer. Every line posted is written or counted.
class LineOutput {
public:
    static constexpr std::size_t kQueueLimit = std::size_t{64} * 1024;

    // `fd` below 0: there is no output, and every line is dropped without a word, there being
    // nobody to read one.
    explicit LineOutput(int fd, std::size_t queueLimit = kQueueLimit);
    LineOutput(const LineOutput&) = delete;
    LineOutput& operator=(const LineOutput&) = delete;
    // Writes what is queued first: the descriptor must take it by then, or this waits.
    ~LineOutput();

    // Standard output's as the program was started, made at the first call and never ended,
    // so that a stopped reader can hold up neither the window nor the program's exit.
    static LineOutput& standardOutput();

    // `line` is one line, ended by a line feed. Never waits for the descriptor.
    void post(std::string line);
    // Waits at most `limit` for everything posted to have been written, or to have failed;
    // true when it has.
    bool flush(std::chrono::milliseconds limit);
    // The last call, at exit: waits at most `limit` for everything posted to have been written;
    // what has not gone out by then is given up, and its count goes out as a last notice if
    // the descriptor takes it within `noticeLimit`. Nothing more is written after.
    void finish(std::chrono::milliseconds limit, std::chrono::milliseconds noticeLimit);

    // The line that stands for `count` dropped lines.
    static std::string droppedNotice(std::size_t count);

private:
    // A line, or a notice with the number of lines it stands for.
    struct Entry {
        std::string text;
        std::size_t lines;
    };
    // What the writer takes at once: the queued text, and where each entry of it ends.
    struct Batch {
        std::string text;
        std::vector<std::pair<std::size_t, std::size_t>> ends;  // end offset, lines
    };

    void writeLoop();
    [[nodiscard]] bool idle() const;
    // Under the lock: the dropped count goes into the queue as a notice.
    void queueNotice();
    // Under the lock: every queued entry, with the dropped count first if nothing else is.
    Batch takeBatch();
    // How many bytes of the text went out: all of them unless the descriptor failed, or the
    // writing was given up.
    [[nodiscard]] std::size_t writeWhole(const std::string& text) const;
    // Whether the descriptor takes bytes now, waiting for it until `finish` gives up; never
    // while it is a terminal that keeps a background job from writing (`stty tostop`).
    [[nodiscard]] bool waitForRoom() const;
    // Under the lock, after a failed or given-up write: what did not go out counts as dropped,
    // but only a line posted later brings the count out, so a descriptor that fails for good
    // is not tried again and again.
    void countUnwritten(const Batch& batch, std::size_t written);
    // Under the lock, at the writer's end.
    void writeLastNotice(std::unique_lock<std::mutex>& lock);

    const int fd_;
    const std::size_t queueLimit_;
    // Readable once `finish` gives up on what is still unwritten.
    int giveUp_ = -1;
    std::chrono::milliseconds noticeLimit_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Entry> queue_;
    std::size_t queuedBytes_ = 0;
    std::size_t dropped_ = 0;
    // Lines were dropped for a full queue: the count goes out once the queue is written.
    bool noticePending_ = false;
    // A failed write ended inside a line: what comes next starts a line of its own.
    bool torn_ = false;
    bool writing_ = false;
    bool stopping_ = false;
    bool finishing_ = false;
    bool finished_ = false;
    std::thread writer_;
};
