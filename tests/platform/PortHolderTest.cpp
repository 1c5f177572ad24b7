#include "PortHolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "ChildProcess.h"
#include "FixtureSysfs.h"
#include "PseudoTerminal.h"
#include "SerialPort.h"

namespace fs = std::filesystem;

namespace {

bool openNode(const std::string& node) { return ::open(node.c_str(), O_RDWR | O_NOCTTY) >= 0; }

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

// The real /proc: a forked child renamed "minicom" locks the node, as terminal programs do.
TEST(RealHolder, LockingChildIsNamedWhenTheOpenIsBusy) {
    PseudoTerminal pty;
    FixtureSysfs sysfs;
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    const ChildProcess minicom("minicom", [&] { return lockNode(pty.slavePath()) >= 0; });
    ASSERT_TRUE(minicom.ready());

    DeviceRegistry registry(sysfs.roots());
    const auto port = SerialPort::make(registry, sysfs.devPath("ttyUSB0").string());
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
    const auto port = SerialPort::make(registry, sysfs.devPath("ttyUSB0").string());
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
