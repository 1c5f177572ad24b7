// The built program as a user, a shell or a service manager starts it: a real process whose
// standard streams are pipes, closed or gone, and which gets signals. It runs in a mount
// namespace of its own where /sys/class/tty and /dev are a fixture's, so that it sees exactly
// the adapters a test gives it: a pseudo-terminal or none.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/LocaleEnvironments.h"
#include "tests/support/BackgroundJob.h"
#include "tests/support/FixtureSysfs.h"
#include "tests/support/PseudoTerminal.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr int kNoNamespace = 77;

// What the child finds at /dev/null.
enum class DevNull : std::uint8_t {
    nullDevice,  // the system's
    missing,     // as in a bare sandbox
    plainFile,   // as where a container lost the node and a write made a file of the name
    adapter,     // a link to the adapter's node, ttyUSB0, as a prepared mount namespace may hold
};

// The child's own mounts: the fixture's tty class over the system's, and the fixture's /dev
// (its adapter links, /dev/null as the test wants it and the system's /dev/pts) over the
// system's /dev. The paths are made before the fork: the child of a process with threads may
// not allocate.
struct FixtureMounts {
    FixtureMounts(const FixtureSysfs& sysfs, DevNull devNullKind)
        : ttyClass(sysfs.ttyClass().string()), dev(sysfs.devPath("").string()),
          devPts(sysfs.devPath("pts").string()), devNull(sysfs.devPath("null").string()),
          bindNullDevice(devNullKind == DevNull::nullDevice) {
        fs::create_directories(devPts);
        fs::remove(devNull);
        if (devNullKind == DevNull::nullDevice || devNullKind == DevNull::plainFile) {
            std::ofstream(devNull).flush();
        } else if (devNullKind == DevNull::adapter) {
            fs::create_symlink("ttyUSB0", devNull);
        }
    }

    [[nodiscard]] bool enter() const {
        return unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount(ttyClass.c_str(), "/sys/class/tty", nullptr, MS_BIND, nullptr) == 0 &&
               mount("/dev/pts", devPts.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
               (!bindNullDevice || mount("/dev/null", devNull.c_str(), nullptr, MS_BIND, nullptr) == 0) &&
               mount(dev.c_str(), "/dev", nullptr, MS_BIND | MS_REC, nullptr) == 0;
    }

    std::string ttyClass;
    std::string dev;
    std::string devPts;
    std::string devNull;
    bool bindNullDevice;
};

// Why the child cannot have the mounts of its own that FixtureMounts makes, or nothing if it
// can. Tries exactly what the child does first: a mount namespace, and its mounts made private
// so that none reaches the system's. The latter fails where / is not a mount point, as in a
// chroot.
std::string whyNoPrivateMounts() {
    enum Step : int { kUnshare = 1, kMakePrivate = 2 };
    std::array<int, 2> report{-1, -1};
    if (pipe2(report.data(), O_CLOEXEC) != 0) {
        return "pipe2 failed";
    }
    const pid_t child = fork();
    if (child == 0) {
        int step = 0;
        if (unshare(CLONE_NEWNS) != 0) {
            step = kUnshare;
        } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            step = kMakePrivate;
        }
        const std::array<int, 2> result{step, errno};
        _exit(write(report[1], result.data(), sizeof result) == sizeof result ? 0 : 1);
    }
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return "fork failed";
    }
    std::array<int, 2> result{-1, 0};
    const bool reported = read(report[0], result.data(), sizeof result) == sizeof result;
    close(report[0]);
    waitpid(child, nullptr, 0);
    if (!reported) {
        return "the probe process reported nothing";
    }
    switch (result[0]) {
        case 0:
            return "";
        case kUnshare:
            return std::string("no mount namespace of its own (needs root or CAP_SYS_ADMIN): ") +
                   std::strerror(result[1]);
        default:
            return std::string(
                       "cannot make its mounts private (\"mount --make-rprivate /\"; / is not a "
                       "mount point in a chroot): ") +
                   std::strerror(result[1]);
    }
}

struct Streams {
    // Standard output is a pipe the test reads; otherwise it is closed, as `>&-` leaves it.
    bool stdoutPipe = true;
    // Standard input and error closed too.
    bool othersClosed = false;
    DevNull devNull = DevNull::nullDevice;
    // Standard error to a pipe, read once the program has ended.
    bool stderrPipe = false;
};

class Program {
public:
    // With this process's environment, or with `environment` in its place.
    Program(const FixtureSysfs& sysfs, Streams streams,
            const std::optional<std::vector<std::string>>& environment = std::nullopt) {
        const FixtureMounts mounts(sysfs, streams.devNull);
        std::array<int, 2> out{-1, -1};
        std::array<int, 2> err{-1, -1};
        if ((streams.stdoutPipe && pipe2(out.data(), O_CLOEXEC) != 0) ||
            (streams.stderrPipe && pipe2(err.data(), O_CLOEXEC) != 0)) {
            throw std::runtime_error("pipe2 failed");
        }
        const char* const argv[] = {VARNOK_LOADER_PATH, nullptr};
        std::vector<char*> envp;
        if (environment) {
            for (const std::string& variable : *environment) {
                envp.push_back(const_cast<char*>(variable.c_str()));
            }
            envp.push_back(nullptr);
        }
        char* const* const childEnvironment = environment ? envp.data() : environ;
        pid_ = fork();
        if (pid_ == 0) {
            if (!mounts.enter()) {
                _exit(kNoNamespace);
            }
            if (streams.stdoutPipe) {
                dup2(out[1], STDOUT_FILENO);
            } else {
                close(STDOUT_FILENO);
            }
            if (streams.stderrPipe) {
                dup2(err[1], STDERR_FILENO);
            }
            if (streams.othersClosed) {
                close(STDIN_FILENO);
                close(STDERR_FILENO);
            }
            execve(argv[0], const_cast<char* const*>(argv), childEnvironment);
            _exit(127);
        }
        if (streams.stdoutPipe) {
            close(out[1]);
            stdout_ = out[0];
        }
        if (streams.stderrPipe) {
            close(err[1]);
            stderr_ = err[0];
        }
    }

    ~Program() {
        if (pid_ > 0 && !exitStatus_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        closeStdout();
        if (stderr_ >= 0) {
            close(stderr_);
        }
    }

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }

    // Reads standard output until `text` has come, or the time is up; true once it has.
    bool waitForOutput(const std::string& text, milliseconds limit = milliseconds(5000)) {
        const auto deadline = Clock::now() + limit;
        while (output_.find(text) == std::string::npos && Clock::now() < deadline) {
            pollfd ready{stdout_, POLLIN, 0};
            if (poll(&ready, 1, 50) == 1) {
                std::array<char, 4096> buffer{};
                const ssize_t n = read(stdout_, buffer.data(), buffer.size());
                if (n <= 0) {
                    break;
                }
                output_.append(buffer.data(), static_cast<std::size_t>(n));
            }
        }
        return output_.find(text) != std::string::npos;
    }

    [[nodiscard]] const std::string& output() const { return output_; }

    // All the program wrote to standard error, once it has ended and so closed its end.
    [[nodiscard]] std::string errorOutput() const {
        std::string text;
        std::array<char, 4096> buffer{};
        ssize_t n = 0;
        while ((n = read(stderr_, buffer.data(), buffer.size())) > 0) {
            text.append(buffer.data(), static_cast<std::size_t>(n));
        }
        return text;
    }

    // Reads standard output as a slow reader does, `piece` bytes at a time with `pause` between,
    // until the program has closed it; false if it did not within `limit`.
    bool readSlowlyToTheEnd(std::size_t piece, milliseconds pause,
                            milliseconds limit = milliseconds(20000)) {
        const auto deadline = Clock::now() + limit;
        std::vector<char> buffer(piece);
        while (Clock::now() < deadline) {
            pollfd ready{stdout_, POLLIN, 0};
            if (poll(&ready, 1, 50) != 1) {
                continue;
            }
            const ssize_t n = read(stdout_, buffer.data(), buffer.size());
            if (n <= 0) {
                return n == 0;
            }
            output_.append(buffer.data(), static_cast<std::size_t>(n));
            std::this_thread::sleep_for(pause);
        }
        return false;
    }

    // The reader goes away, as `| head -n 1` does after its line.
    void closeStdout() {
        if (stdout_ >= 0) {
            close(stdout_);
            stdout_ = -1;
        }
    }

    // The wait status once the program has ended, or none if it still runs after `limit`.
    std::optional<int> waitForExit(milliseconds limit = milliseconds(10000)) {
        const auto deadline = Clock::now() + limit;
        while (!exitStatus_) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exitStatus_ = status;
            } else if (Clock::now() >= deadline) {
                break;
            } else {
                std::this_thread::sleep_for(milliseconds(20));
            }
        }
        return exitStatus_;
    }

    // Whether descriptor `fd` is the file that the program itself finds at `path`: compared by
    // identity through the program's own root, since the path read off /proc/PID/fd is seen
    // from this process's root, which in a chroot is not the program's.
    [[nodiscard]] bool descriptorIs(int fd, const std::string& path) const {
        const std::string process = "/proc/" + std::to_string(pid_);
        struct stat open {};
        struct stat named {};
        return ::stat((process + "/fd/" + std::to_string(fd)).c_str(), &open) == 0 &&
               ::stat((process + "/root" + path).c_str(), &named) == 0 &&
               open.st_dev == named.st_dev && open.st_ino == named.st_ino;
    }

    // Whether descriptor `fd` is the bare reference to a directory that stands in where there
    // is no null device: it can be neither read nor written.
    [[nodiscard]] bool descriptorIsInert(int fd) const {
        struct stat open {};
        return ::stat(("/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(fd)).c_str(), &open) == 0 &&
               S_ISDIR(open.st_mode);
    }

    [[nodiscard]] std::string descriptorTarget(int fd) const {
        std::error_code error;
        return fs::read_symlink("/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(fd), error).string();
    }

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::string output_;
    std::optional<int> exitStatus_;
};

std::string describe(const std::optional<int>& status) {
    if (!status) {
        return "still running";
    }
    if (WIFSIGNALED(*status)) {
        return std::string("killed by ") + strsignal(WTERMSIG(*status));
    }
    return "exit status " + std::to_string(WEXITSTATUS(*status));
}

bool endedWithStatusZero(const std::optional<int>& status) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// Whether another program could take the line now: our own exclusive lock on the node.
bool lineIsFree(const fs::path& node) {
    const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const bool locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return locked;
}

class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = whyNoPrivateMounts(); !reason.empty()) {
            GTEST_SKIP() << "the program needs mounts of its own: " << reason;
        }
    }

    FixtureSysfs sysfs;
    PseudoTerminal pty;
};

// Before the mend, standard output to a pipe was block-buffered until the first open: a
// program that searched showed nothing at all.
TEST_F(ProgramTest, SearchLinesReachAPipeAsTheyAreWritten) {
    Program program(sysfs, {});
    EXPECT_TRUE(program.waitForOutput("0 device found\n")) << program.output();
    EXPECT_TRUE(program.waitForOutput("0 device found\n0 device found\n", milliseconds(3000)))
        << "each search's line, while it keeps searching";
}

// The reader of standard output closes its end after the first line. Before the mend the next
// search's line raised SIGPIPE, which killed the program; now the line is dropped, the search
// goes on, finds the adapter that turns up later and opens it.
TEST_F(ProgramTest, ReaderThatGoesAwayCostsOnlyConsoleLines) {
    Program program(sysfs, {});
    ASSERT_TRUE(program.waitForOutput("0 device found\n")) << program.output();
    program.closeStdout();
    std::this_thread::sleep_for(milliseconds(1500));  // at least one more search writes its line
    const auto early = program.waitForExit(milliseconds(0));
    ASSERT_FALSE(early) << describe(early);

    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    EXPECT_EQ(pty.read(1, milliseconds(5000)), "\n") << "the device gets the line feed of the open";
    kill(program.pid(), SIGTERM);
    const auto status = program.waitForExit();
    EXPECT_TRUE(endedWithStatusZero(status)) << describe(status);
}

// Started with its standard streams closed (`<&- >&- 2>&-`). Before the mend the next
// descriptors the program opened took their numbers: with the offscreen platform the adapter
// itself became descriptor 1, and the console lines went to the device.
TEST_F(ProgramTest, ClosedStandardStreamsLeadToDevNull) {
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    Program program(sysfs, {.stdoutPipe = false, .othersClosed = true});
    ASSERT_EQ(pty.read(1, milliseconds(5000)), "\n");
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(pty.drain(), "") << "no console line may reach the device";
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        EXPECT_TRUE(program.descriptorIs(fd, "/dev/null"))
            << "descriptor " << fd << " is " << program.descriptorTarget(fd);
    }
    kill(program.pid(), SIGTERM);
    const auto status = program.waitForExit();
    EXPECT_TRUE(endedWithStatusZero(status)) << describe(status);
}

// All three standard streams closed and no /dev/null to fill them. Before the mend the signal
// pipe took descriptors 0 and 1; whatever the program then wrote as standard output or error
// went into the pipe and read back as a signal that ended it.
TEST_F(ProgramTest, SignalPipeStaysAboveStandardStreamsWithoutDevNull) {
    Program program(sysfs, {.stdoutPipe = false, .othersClosed = true, .devNull = DevNull::missing});
    std::this_thread::sleep_for(milliseconds(2500));  // two searches have written their lines
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        EXPECT_FALSE(program.descriptorTarget(fd).starts_with("pipe:")) << "descriptor " << fd;
    }
    const auto early = program.waitForExit(milliseconds(0));
    ASSERT_FALSE(early) << describe(early);
    kill(program.pid(), SIGTERM);
    const auto status = program.waitForExit();
    EXPECT_TRUE(endedWithStatusZero(status)) << describe(status);
}

struct DevNullCase {
    const char* name;
    DevNull kind;
};

void PrintTo(const DevNullCase& c, std::ostream* out) { *out << c.name; }

class NoNullDevice : public ProgramTest, public testing::WithParamInterface<DevNullCase> {};

// All three standard streams closed, no null device at /dev/null to fill them, and the adapter
// plugged in. Before the mend the descriptors the program opened next took the streams'
// numbers, the adapter's among them, and the device received console lines ("Serial port
// ttyUSB0 was opened", …) besides the line feed of the open; and a /dev/null that was not the
// null device was trusted by its name: a link to the adapter made the adapter the standard
// streams, and Qt's warnings reached the device before the line feed.
TEST_P(NoNullDevice, ConsoleLinesNeverReachTheAdapter) {
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    Program program(sysfs, {.stdoutPipe = false, .othersClosed = true, .devNull = GetParam().kind});
    std::string received = pty.read(1, milliseconds(5000));
    std::this_thread::sleep_for(milliseconds(500));
    received += pty.drain();
    EXPECT_EQ(received, "\n") << "only the open's line feed may reach the device";
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        const std::string target = program.descriptorTarget(fd);
        EXPECT_FALSE(target.starts_with("/dev/") || target.starts_with("socket:") ||
                     target.starts_with("pipe:"))
            << "descriptor " << fd << " is " << target;
        EXPECT_TRUE(program.descriptorIsInert(fd)) << "descriptor " << fd << " is " << target;
    }
    kill(program.pid(), SIGTERM);
    const auto status = program.waitForExit();
    EXPECT_TRUE(endedWithStatusZero(status)) << describe(status);
}

INSTANTIATE_TEST_SUITE_P(DevNull, NoNullDevice,
                         testing::Values(DevNullCase{"Missing", DevNull::missing},
                                         DevNullCase{"PlainFile", DevNull::plainFile},
                                         DevNullCase{"LinkToTheAdapter", DevNull::adapter}),
                         [](const auto& info) { return info.param.name; });

// The device floods the console and the reader of standard output lags behind when the
// program is told to end. Before the mend the lines still waiting vanished without a word;
// now they are counted in a last notice, and the exit still takes about a second at most.
TEST_F(ProgramTest, LinesLeftAtExitAreCountedInALastNotice) {
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    Program program(sysfs, {});
    ASSERT_TRUE(program.waitForOutput("Writing data: \\n\n")) << program.output();
    // Far more than the pipe and the console's queue hold together.
    const std::string chunk(1000, 'x');
    for (int i = 0; i < 300; ++i) {
        pty.write(chunk);
    }
    std::this_thread::sleep_for(milliseconds(500));
    kill(program.pid(), SIGTERM);
    ASSERT_TRUE(program.readSlowlyToTheEnd(4096, milliseconds(100)));
    const auto status = program.waitForExit();
    EXPECT_TRUE(endedWithStatusZero(status)) << describe(status);
    const std::string& out = program.output();
    const std::size_t lastLine = out.rfind('\n', out.size() - 2);
    const std::string last = out.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
    EXPECT_TRUE(last.starts_with("\u2026 ") && last.ends_with(" console lines dropped\n"))
        << "the last line: " << last.substr(0, 80);
}

// Started with `&` from a terminal with `stty tostop`, the program may not write its console
// lines to that terminal from the background. Before the mend the first one ("0 device found")
// stopped the whole program, window included, and SIGTERM could not end it; now the lines are
// dropped, the search goes on, and SIGTERM ends it as from the foreground. Standard error goes
// elsewhere: what Qt itself writes there is not the console's.
TEST_F(ProgramTest, BackgroundJobOfATerminalWithTostopKeepsRunning) {
    const PseudoTerminal terminal;
    const FixtureMounts mounts(sysfs, DevNull::nullDevice);
    const std::string& path = terminal.slavePath();
    const std::array<const char*, 2> argv{VARNOK_LOADER_PATH, nullptr};
    BackgroundJob job(path, [&] {
        const int console = ::open(path.c_str(), O_WRONLY);
        if (console < 0 || !mounts.enter()) {
            _exit(kNoNamespace);
        }
        dup2(console, STDOUT_FILENO);
        dup2(::open("/dev/null", O_WRONLY), STDERR_FILENO);
        execve(argv[0], const_cast<char* const*>(argv.data()), environ);
        _exit(127);
    });
    ASSERT_GT(job.pid(), 0) << "the shell could not start the job";
    const auto early = job.waitForStatus(milliseconds(2500));  // two searches wrote their lines
    ASSERT_FALSE(early) << describeWaitStatus(early);

    const auto begin = Clock::now();
    kill(job.pid(), SIGTERM);
    const auto status = job.waitForStatus(milliseconds(10000));
    (void)std::fprintf(stderr, "ended %lld ms after SIGTERM\n",
                 static_cast<long long>(std::chrono::duration_cast<milliseconds>(Clock::now() - begin).count()));
    EXPECT_TRUE(endedWithStatusZero(status)) << describeWaitStatus(status);
    EXPECT_EQ(terminal.drain(), "") << "nothing may reach the terminal from the background";
}

struct SignalCase {
    const char* name;
    int number;
};

void PrintTo(const SignalCase& signal, std::ostream* out) { *out << "SIG" << signal.name; }

class TerminationSignal : public ProgramTest, public testing::WithParamInterface<SignalCase> {};

// Before the mend each of these signals killed the program at once, with whatever standard
// output still held.
TEST_P(TerminationSignal, EndsTheProgramAsClosingTheWindowDoes) {
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    Program program(sysfs, {});
    ASSERT_TRUE(program.waitForOutput("Serial port ttyUSB0 was opened\n")) << program.output();
    ASSERT_EQ(pty.read(1), "\n");
    EXPECT_FALSE(lineIsFree(sysfs.devPath("ttyUSB0"))) << "the program holds the line";

    kill(program.pid(), GetParam().number);
    const auto status = program.waitForExit();
    EXPECT_TRUE(endedWithStatusZero(status)) << describe(status);
    EXPECT_TRUE(lineIsFree(sysfs.devPath("ttyUSB0"))) << "the line is free for the next program";
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignal,
                         testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"Int", SIGINT},
                                         SignalCase{"Hup", SIGHUP}),
                         [](const auto& info) { return info.param.name; });

struct Transcript {
    std::string output;
    std::string errors;
    std::optional<int> status;
};

// The program in a locale of `localeVariables`, and in a session's runtime folder, without
// which Qt would warn too: it opens the adapter, gets a reply with letters beyond ASCII, a
// symbol and controls, and is ended.
Transcript talkInLocale(const std::vector<std::string>& localeVariables) {
    FixtureSysfs sysfs;
    const PseudoTerminal pty;
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    const fs::path runtime = sysfs.root() / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    std::vector<std::string> environment = environmentWithLocale(localeVariables);
    environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    Program program(sysfs, {.stderrPipe = true}, environment);
    if (program.waitForOutput("Serial port ttyUSB0 was opened\n") && pty.read(1) == "\n") {
        pty.write("Gr\u00FC\u00DFe \x1b[1m\u2713\r\n");
        (void)program.waitForOutput("\\r\\n\n");
    }
    kill(program.pid(), SIGTERM);
    const std::optional<int> status = program.waitForExit();
    return {.output = program.output(), .errors = program.errorOutput(), .status = status};
}

class ProgramLocale : public ProgramTest, public testing::WithParamInterface<LocaleCase> {};

// In a locale whose characters are not UTF-8, Qt 6.8 (Debian 13's) wrote a warning about it to
// standard error at every start.
TEST_P(ProgramLocale, StartsSilentlyAndShowsTheDeviceTextAsUnderUtf8) {
    const Transcript underUtf8 = talkInLocale({"LANG=C.UTF-8"});
    ASSERT_NE(underUtf8.output.find("Data received:Gr\u00FC\u00DFe \\x1b[1m\u2713\\r\\n\n"), std::string::npos)
        << underUtf8.output;

    const Transcript transcript = talkInLocale(GetParam().variables);
    EXPECT_EQ(transcript.output, underUtf8.output);
    EXPECT_EQ(transcript.errors, "");
    EXPECT_TRUE(endedWithStatusZero(transcript.status)) << describe(transcript.status);
}

INSTANTIATE_TEST_SUITE_P(Locales, ProgramLocale, testing::ValuesIn(localeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
