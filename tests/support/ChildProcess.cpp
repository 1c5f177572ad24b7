/*
 * Forks children from the test and talks to them through a pipe made before the fork. The child
 * closes the read end and writes; the parent closes the write end and reads, so end-of-file tells
 * the parent that the child exited. A ChildProcess child stays alive until killed and sends one
 * readiness byte. A runInChild child sends all its text and exits, and the parent reads to
 * end-of-file before it reaps the child.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace {

// Used as both the user id and the group id that runAsNobody switches to.
constexpr uid_t kNobody = 65534;

struct Pipe {
    int read = -1;
    int write = -1;
    // A failed pipe() throws; the ends it opens stay open until the callers close them.
    Pipe() {
        int ends[2];
        if (pipe(ends) != 0) {
            throw std::runtime_error("pipe failed");
        }
        read = ends[0];
        write = ends[1];
    }
};

std::string readAll(int fd) {
    std::string text;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& name, const std::function<bool()>& hold) {
    const Pipe ready;
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        ::close(ready.read);
        prctl(PR_SET_NAME, name.c_str());
        // The byte is written only when hold() succeeded. If either step fails, the child exits,
        // which closes its write end, so the parent's read gets end-of-file and ready_ stays
        // false.
        if (!hold() || ::write(ready.write, "r", 1) != 1) {
            _exit(1);
        }
        // The child has to stay alive so that what hold() took (a lock, an open node) stays held
        // until the destructor's SIGKILL.
        for (;;) {
            pause();
        }
    }
    ::close(ready.write);
    // The child keeps its end open while it waits, so one byte is all there is to wait for.
    char said = 0;
    // A read of 1 means the byte arrived. A read of 0 means the child exited first.
    ready_ = ::read(ready.read, &said, 1) == 1;
    ::close(ready.read);
}

ChildProcess::~ChildProcess() {
    // pid_ is always a real child here, since a failed fork throws in the constructor.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

int lockNode(const std::string& node) {
    const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY);
    // With LOCK_NB a lock held elsewhere fails at once instead of blocking. A failed open returns
    // its -1 unchanged.
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string runInChild(const std::function<std::string()>& work) {
    const Pipe result;
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        ::close(result.read);
        const std::string text = work();
        // _exit skips the destructors and atexit handlers the child inherits from the test. The
        // status marks a short write, but the parent never reads it.
        _exit(::write(result.write, text.data(), text.size()) == std::ssize(text) ? 0 : 1);
    }
    ::close(result.write);
    // Reading before waitpid keeps a child with a long text from blocking on a full pipe while the
    // parent waits for it to exit.
    std::string text = readAll(result.read);
    ::close(result.read);
    waitpid(child, nullptr, 0);
    return text;
}

std::string runAsNobody(const std::vector<gid_t>& groups, const std::function<std::string()>& work) {
    return runInChild([&] {
        // Groups and gid are changed before setuid, because once the uid is no longer root the
        // process may not change them.
        if (setgroups(groups.size(), groups.data()) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0) {
            return work();
        }
        return std::string("child could not drop privileges");
    });
}
