#include "platform/diagnosis/PortHolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "platform/diagnosis/OpenFailure.h"
#include "platform/port/SerialPort.h"
#include "serial/DiagnosedPort.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FixtureSysfs.h"
#include "tests/support/PseudoTerminal.h"

namespace fs = std::filesystem;

namespace {

bool openNode(const std::string& node) { return ::open(node.c_str(), O_RDWR | O_NOCTTY) >= 0; }

// Runs the look-up in a forked child with little memory and a few seconds, so that a look-up
// that reads without bound, waits for ever or throws ends the child, not the test. Tells what
// the child found, or how it ended.
std::string lookUpInChild(const std::function<std::optional<PortHolder>()>& lookUp) {
    constexpr unsigned kSeconds = 10;
    const pid_t child = fork();
    if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__)
        constexpr rlim_t kMemory = rlim_t{256} << 20;
        const rlimit memory{kMemory, kMemory};
        setrlimit(RLIMIT_DATA, &memory);
#endif
        alarm(kSeconds);
        try {
            _exit(lookUp() ? 1 : 0);
        } catch (...) {
            _exit(2);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        return std::string("killed by ") + strsignal(WTERMSIG(status));
    }
    const char* const endings[] = {"nobody", "a holder", "an exception"};
    return endings[std::min(WEXITSTATUS(status), 2)];
}

// The adapter's node and a /proc and lock folders of the test's own, for the holders that a
// test cannot arrange for real: another user's lock file, a waiting locker, a stale pid.
class FixtureProc : public testing::Test {
protected:
    FixtureProc() {
        sysfs.addAdapter("ttyUSB0", pty.slavePath());
        fs::create_directories(roots.proc);
        fs::create_directories(roots.lockFolders.front());
    }
    ~FixtureProc() override { fs::remove_all(root); }

    void addProcess(int pid, const std::string& name) {
        fs::create_directories(roots.proc / std::to_string(pid) / "fd");
        std::ofstream(roots.proc / std::to_string(pid) / "comm") << name << "\n";
    }
    void write(const fs::path& file, const std::string& content) {
        std::ofstream(file, std::ios::binary) << content;
    }
    // The /proc/locks line of a lock on the node, as the kernel prints it.
    std::string lockLine(int pid, bool waiting = false) const {
        struct stat node {};
        ::stat(adapter().c_str(), &node);
        char line[160];
        std::snprintf(line, sizeof line, "1: %sFLOCK  ADVISORY  WRITE %d %02x:%02x:%llu 0 EOF\n",
                      waiting ? "-> " : "", pid, major(node.st_dev), minor(node.st_dev),
                      static_cast<unsigned long long>(node.st_ino));
        return line;
    }
    std::string adapter() const { return sysfs.devPath("ttyUSB0").string(); }
    std::optional<PortHolder> holder() const { return findPortHolder(adapter(), "ttyUSB0", roots, getpid()); }

    PseudoTerminal pty;
    FixtureSysfs sysfs;
    fs::path root = fs::temp_directory_path() / ("holders-" + std::to_string(getpid()));
    HolderRoots roots{root / "proc", {root / "run/lock", root / "var/lock"}};
};

TEST_F(FixtureProc, NobodyToBeSeen) { EXPECT_FALSE(holder()); }

TEST_F(FixtureProc, LockOwnerComesFirstAndWaitersAreNotOwners) {
    addProcess(4242, "minicom");
    addProcess(5151, "picocom");
    addProcess(6161, "tio");
    write(roots.proc / "locks", lockLine(5151, true) + lockLine(4242));
    fs::create_symlink(pty.slavePath(), roots.proc / "6161/fd/3");
    write(roots.lockFolders.front() / "LCK..ttyUSB0", "      6161\n");
    const auto found = holder();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid, 4242);
    EXPECT_EQ(found->name, "minicom");
}

// The lock's pid has gone (a locker that exited and left the lock to a child it forked), so
// the descriptor scan finds the child.
TEST_F(FixtureProc, GoneLockOwnerLeadsToTheProcessWithTheNodeOpen) {
    addProcess(6161, "sleep");
    write(roots.proc / "locks", lockLine(4242));
    fs::create_symlink("/dev/null", roots.proc / "6161/fd/0");
    fs::create_symlink(adapter(), roots.proc / "6161/fd/5");
    const auto found = holder();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid, 6161);
    EXPECT_EQ(found->name, "sleep");
}

TEST_F(FixtureProc, UucpLockFiles) {
    const int binaryPid = 7373;
    struct Case {
        const char* what;
        fs::path folder;
        std::string content;
        std::optional<int> named;
    };
    const Case cases[] = {
        {"ten ASCII digits", roots.lockFolders.front(), "      4242\n", 4242},
        {"in the second folder", roots.lockFolders.back(), "4242\n", 4242},
        {"a binary int", roots.lockFolders.front(), std::string(reinterpret_cast<const char*>(&binaryPid), sizeof binaryPid), 7373},
        {"a stale pid", roots.lockFolders.front(), "      9999\n", std::nullopt},
        {"our own pid", roots.lockFolders.front(), std::to_string(getpid()) + "\n", std::nullopt},
        {"garbage", roots.lockFolders.front(), "minicom\n", std::nullopt},
    };
    addProcess(4242, "minicom");
    addProcess(7373, "cu");
    addProcess(getpid(), "platform_tests");
    fs::create_directories(roots.lockFolders.back());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path& folder : roots.lockFolders) {
            fs::remove(folder / "LCK..ttyUSB0");
        }
        write(c.folder / "LCK..ttyUSB0", c.content);
        const auto found = holder();
        EXPECT_EQ(found ? std::optional<int>(found->pid) : std::nullopt, c.named);
    }
}

// Anyone may put anything in /run/lock under the adapter's lock file's name. None of it names a
// holder, and none of it may hang, exhaust memory or throw.
TEST_F(FixtureProc, LockFilesThatAreNoLockFilesHoldNothing) {
    const fs::path lock = roots.lockFolders.front() / "LCK..ttyUSB0";
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a directory", [&] { fs::create_directory(lock); }},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0); }},
        {"a sparse file of 1 GiB",
         [&] {
             const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT, 0644);
             ASSERT_EQ(::write(fd, "4242\n", 5), 5);
             ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);
             ::close(fd);
         }},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", lock); }},
        {"a link to a valid lock file",
         [&] {
             write(root / "elsewhere", "4242\n");
             fs::create_symlink(root / "elsewhere", lock);
         }},
    };
    addProcess(4242, "minicom");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(lock);
        c.make();
        EXPECT_EQ(lookUpInChild([&] { return holder(); }), "nobody");
    }
}

// A lock folder of the test's own, and the real /proc with its real owners.
class RealLockFile : public testing::Test {
protected:
    RealLockFile() { fs::create_directories(folder); }
    ~RealLockFile() override { fs::remove_all(folder); }

    void lock(int pid, uid_t owner) {
        const fs::path file = folder / "LCK..ttyUSB0";
        std::ofstream(file) << std::string(10 - std::to_string(pid).size(), ' ') << pid << "\n";
        ASSERT_EQ(chown(file.c_str(), owner, static_cast<gid_t>(-1)), 0);
    }
    std::optional<PortHolder> holder() const { return findLockFileHolder("ttyUSB0", {"/proc", {folder}}, getpid()); }

    fs::path folder = fs::temp_directory_path() / ("locks-" + std::to_string(getpid()));
};

// Any user may write a lock file that names pid 1, or a program of ours, or a pid that has
// gone; only the holder's own user, or root, can have written its lock file.
TEST_F(RealLockFile, BelievedOnlyFromTheHoldersUserAndWhileItLives) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "lock files of another user need root to make";
    }
    constexpr uid_t kNobody = 65534;
    const ChildProcess minicom("minicom", [] { return true; });
    ASSERT_TRUE(minicom.ready());
    pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    waitpid(gone, nullptr, 0);
    struct Case {
        const char* what;
        int pid;
        uid_t owner;
        std::optional<int> named;
    };
    const Case cases[] = {
        {"root's lock file for our child", minicom.pid(), 0, minicom.pid()},
        {"another user's for our child", minicom.pid(), kNobody, std::nullopt},
        {"another user's for pid 1", 1, kNobody, std::nullopt},
        {"root's for a pid that has gone", gone, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lock(c.pid, c.owner);
        const auto found = holder();
        EXPECT_EQ(found ? std::optional<int>(found->pid) : std::nullopt, c.named);
    }
}

// A program may take any name, terminal controls too, and raw bytes that are no UTF-8 (a lone
// 0x9B is CSI to a terminal that reads 8-bit controls); the name reaches the console and the
// status field only as escapes.
TEST_F(RealLockFile, ControlsInTheHoldersNameAreEscaped) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"minicom\r\x1b[2J\a", "minicom\\x0d\\x1b[2J\\x07"},
        {"\x9b" "2J\x9b" "31mEVIL", "\\x9b2J\\x9b31mEVIL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const ChildProcess named(c.name, [] { return true; });
        ASSERT_TRUE(named.ready());
        lock(named.pid(), geteuid());
        const auto found = holder();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->name, c.shown);
    }
}

// The real /proc: a forked child renamed "minicom" locks the node, as terminal programs do.
TEST(RealHolder, LockingChildIsNamedWhenTheOpenIsBusy) {
    PseudoTerminal pty;
    FixtureSysfs sysfs;
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    const ChildProcess minicom("minicom", [&] { return lockNode(pty.slavePath()) >= 0; });
    ASSERT_TRUE(minicom.ready());

    DeviceRegistry registry(sysfs.roots());
    const auto port =
        makeDiagnosedPort(registry, sysfs.devPath("ttyUSB0").string(), diagnoseOpenFailure);
    const auto failure = port->open();
    ASSERT_TRUE(failure);
    const std::string named = "ttyUSB0 is in use by minicom (process " + std::to_string(minicom.pid()) + ")";
    EXPECT_EQ(failure->explanation, named);
    EXPECT_EQ(failure->text(), "Device or resource busy (errno 16) on " + port->path() + ": " + named);
}

// Our own lock keeps the open out, but we are never the holder we name.
TEST(RealHolder, OwnLockIsAnotherProgram) {
    PseudoTerminal pty;
    FixtureSysfs sysfs;
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    const int lock = lockNode(pty.slavePath());
    ASSERT_GE(lock, 0);
    DeviceRegistry registry(sysfs.roots());
    const auto port =
        makeDiagnosedPort(registry, sysfs.devPath("ttyUSB0").string(), diagnoseOpenFailure);
    const auto failure = port->open();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->explanation, "ttyUSB0 is in use by another program");
    ::close(lock);
}

// A holder without a lock, such as a program that set TIOCEXCL, shows in its descriptors.
TEST(RealHolder, ChildWithTheNodeOpenIsFoundThroughItsDescriptors) {
    PseudoTerminal pty;
    const ChildProcess picocom("picocom", [&] { return openNode(pty.slavePath()); });
    ASSERT_TRUE(picocom.ready());
    const auto found = findPortHolder(pty.slavePath(), "ttyUSB0", HolderRoots{}, getpid());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid, picocom.pid());
    EXPECT_EQ(found->name, "picocom");
}

}  // namespace
