#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// A pipe whose reader has stopped, as `| less` without a key press, until the test resumes it.
// A writer that waits for the reader would hang the test for good: after `kWatchdog` the reader
// resumes by itself and says so, so that such a writer fails the test instead.
class StoppedPipe {
public:
    static constexpr std::chrono::seconds kWatchdog{10};

    StoppedPipe();
    ~StoppedPipe();
    StoppedPipe(const StoppedPipe&) = delete;
    StoppedPipe& operator=(const StoppedPipe&) = delete;

    [[nodiscard]] int writeEnd() const { return writeEnd_; }
    void resume();
    // Waits up to `limit` for `part` to have been read.
    bool waitFor(const std::string& part,
                 std::chrono::milliseconds limit = std::chrono::seconds(5));
    [[nodiscard]] std::string text() const;
    // Whether the watchdog had to resume the reader.
    [[nodiscard]] bool rescued() const;

private:
    void read();

    int readEnd_ = -1;
    int writeEnd_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool resumed_ = false;
    bool rescued_ = false;
    bool closing_ = false;
    std::string text_;
    std::thread reader_;
};

// Standard output goes to `fd` until the end of the scope.
class StdoutRedirect {
public:
    explicit StdoutRedirect(int fd);
    ~StdoutRedirect();
    StdoutRedirect(const StdoutRedirect&) = delete;
    StdoutRedirect& operator=(const StdoutRedirect&) = delete;

private:
    int saved_ = -1;
};
