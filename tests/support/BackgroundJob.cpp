#include "tests/support/BackgroundJob.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace {

// In the shell, after the fork: only calls that are safe there. Reports the job's pid, then the
// first status of the job that a shell with job control sees: its end, or its stop.
[[noreturn]] void runShell(const char* terminal, const std::function<void()>& job, int report) {
    // Leading a session of its own, the shell gets the first terminal it opens as its
    // controlling terminal, with its own process group in the foreground.
    const int fd = setsid() < 0 ? -1 : open(terminal, O_RDWR);
    termios settings{};
    if (fd < 0 || tcgetattr(fd, &settings) != 0) {
        _exit(1);
    }
    settings.c_lflag |= TOSTOP;
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        _exit(1);
    }
    const pid_t child = fork();
    if (child == 0) {
        (void)close(report);
        (void)setpgid(0, 0);
        (void)close(fd);
        job();
        _exit(0);
    }
    // Set here as well, as shells do, so that the job is in its group before it is reported.
    (void)setpgid(child, child);
    (void)!write(report, &child, sizeof child);
    int status = 0;
    while (child > 0 && waitpid(child, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    (void)!write(report, &status, sizeof status);
    _exit(0);
}

}  // namespace

BackgroundJob::BackgroundJob(const std::string& terminal, const std::function<void()>& job) {
    std::array<int, 2> report{-1, -1};
    if (pipe2(report.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    shell_ = fork();
    if (shell_ == 0) {
        (void)close(report[0]);
        runShell(terminal.c_str(), job, report[1]);
    }
    (void)close(report[1]);
    report_ = report[0];
    if (shell_ < 0 || read(report_, &job_, sizeof job_) != sizeof job_) {
        job_ = -1;
    }
}

BackgroundJob::~BackgroundJob() {
    if (job_ > 0) {
        (void)kill(job_, SIGKILL);
    }
    if (shell_ > 0) {
        (void)kill(shell_, SIGKILL);
        (void)waitpid(shell_, nullptr, 0);
    }
    (void)close(report_);
}

std::optional<int> BackgroundJob::waitForStatus(std::chrono::milliseconds limit) {
    pollfd ready{.fd = report_, .events = POLLIN, .revents = 0};
    int status = 0;
    if (!status_ && poll(&ready, 1, static_cast<int>(limit.count())) == 1 &&
        read(report_, &status, sizeof status) == sizeof status) {
        status_ = status;
    }
    return status_;
}

std::string describeWaitStatus(const std::optional<int>& status) {
    if (!status) {
        return "still running";
    }
    if (WIFSTOPPED(*status)) {
        return std::string("stopped by ") + strsignal(WSTOPSIG(*status));
    }
    if (WIFSIGNALED(*status)) {
        return std::string("killed by ") + strsignal(WTERMSIG(*status));
    }
    return "exit status " + std::to_string(WEXITSTATUS(*status));
}
