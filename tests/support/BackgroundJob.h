#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// A job started with `&` from a shell on a terminal with `stty tostop` set: a real "shell"
// process leads a session of its own with `terminal` (a pseudo-terminal's slave) as its
// controlling terminal and stays in the foreground, and its child, the job, runs `job` in a
// process group of its own, in the background. `job` runs in the job's process, after its fork
// (so it may allocate only where the test has no other threads), and ends it with status 0 when
// it returns; it may also exec. The destructor kills both.
class BackgroundJob {
  public:
    BackgroundJob(const std::string& terminal, const std::function<void()>& job);
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // The job's process id, or -1 when the shell could not start it.
    [[nodiscard]] pid_t pid() const { return job_; }
    // The job's wait status as its shell saw it: it ended, was killed or was stopped (as
    // WIFSTOPPED tells); none if none of that happened within `limit`.
    std::optional<int> waitForStatus(std::chrono::milliseconds limit);

  private:
    pid_t shell_ = -1;
    pid_t job_ = -1;
    int report_ = -1;
    std::optional<int> status_;
};

// "exit status 0", "killed by Terminated", "stopped by Stopped (tty output)" or "still running".
std::string describeWaitStatus(const std::optional<int>& status);
