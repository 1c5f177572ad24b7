// A port opens only the character device the registry listed. Each case swaps the fixture's
// node for something else a path can lead to, as a stale, planted or mistaken link would.

#include "platform/port/DeviceNode.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>

#include "platform/diagnosis/OpenFailure.h"
#include "platform/port/SerialPort.h"
#include "platform/registry/ListedSerialDevice.h"
#include "serial/DiagnosedPort.h"
#include "tests/support/FixtureSysfs.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/SpeedReadBack.h"

namespace fs = std::filesystem;

namespace {

// Everything about a terminal that an open with our line settings would change.
struct TerminalState {
    // Only the four flag words of `settings` are compared, together with the speed; the control
    // characters are not.
    termios settings{};
    LineSpeed speed;
};

// Settings and speed are read through the master descriptor, so the slave is never opened; an open
// here would set off the OpenWatch on the slave, because this runs after the watch is made.
TerminalState stateOf(const PseudoTerminal& pty) {
    TerminalState state;
    tcgetattr(pty.masterFd(), &state.settings);
    state.speed = readBackSpeed(pty.masterFd());
    return state;
}

bool sameState(const TerminalState& a, const TerminalState& b) {
    return a.settings.c_iflag == b.settings.c_iflag && a.settings.c_oflag == b.settings.c_oflag &&
           a.settings.c_cflag == b.settings.c_cflag && a.settings.c_lflag == b.settings.c_lflag &&
           a.speed.input == b.speed.input && a.speed.output == b.speed.output;
}

// The registry lists ttyUSB0 as the device numbers of `pty`, while `other` is a second terminal
// with different numbers that serves as the wrong target.
class NodeCheckTest : public testing::Test {
protected:
    NodeCheckTest() { sysfs.addAdapter("ttyUSB0", pty.slavePath()); }

    fs::path node() const { return sysfs.devPath("ttyUSB0"); }
    fs::path aside(const std::string& name) const { return sysfs.devPath(name); }

    // The node becomes a link to `target`.
    void pointNodeAt(const fs::path& target) const {
        // create_symlink fails when the path exists, so the old node goes first.
        fs::remove(node());
        fs::create_symlink(target, node());
    }

    PseudoTerminal pty;
    PseudoTerminal other;
    FixtureSysfs sysfs;
    // Built from sysfs.roots(), so it relies on `sysfs` being declared, and therefore constructed,
    // above it.
    DeviceRegistry registry{sysfs.roots()};
};

// Whether anyone has opened a file since the watch began, from inotify's open events.
class OpenWatch {
public:
    // IN_NONBLOCK lets opened() return at once when no event has been queued, instead of blocking.
    explicit OpenWatch(const fs::path& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 || inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0) {
            throw std::runtime_error("cannot watch " + path.string());
        }
    }
    ~OpenWatch() { ::close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    [[nodiscard]] bool opened() const {
        std::array<char, 4096> events{};
        // Any queued IN_OPEN event gives a positive count; with no event the read fails with
        // EAGAIN and the file counts as not opened.
        return ::read(fd_, events.data(), events.size()) > 0;
    }

private:
    int fd_;
};

struct NodeCase {
    const char* what;
    // Puts something else where the node was; gives what must not be opened, if anything can
    // be watched (others may open /dev/null at any time).
    std::function<std::optional<fs::path>()> swap;
    // The kind of refusal the open must report.
    SerialErrorKind kind;
    // The text the failure message must start with.
    std::string found;
};

TEST_F(NodeCheckTest, AnythingButTheListedDeviceIsRefusedUnopened) {
    const std::string listed = deviceNumbersOf(pty.slavePath()).text();
    const std::string otherNumbers = deviceNumbersOf(other.slavePath()).text();
    // If both terminals had the same numbers, a link to `other` would be the listed device and
    // would rightly open.
    ASSERT_NE(otherNumbers, listed);
    const std::vector<NodeCase> cases{
        {"a link to another terminal",
         [this] {
             pointNodeAt(other.slavePath());
             return std::optional<fs::path>(other.slavePath());
         },
         SerialErrorKind::otherNode, "the node is the character device " + otherNumbers + ", "},
        {"a link to /dev/null",
         [this] {
             pointNodeAt("/dev/null");
             return std::optional<fs::path>();
         },
         SerialErrorKind::otherNode, "the node is the character device 1:3, "},
        {"a regular file",
         [this] {
             fs::remove(node());
             std::ofstream(node()) << "";
             return std::optional<fs::path>(node());
         },
         SerialErrorKind::otherNode, "the node is a regular file, "},
        // Opened for writing alone, a FIFO would wait for a reader for ever.
        {"a FIFO",
         [this] {
             fs::remove(node());
             // This is EXPECT rather than ASSERT, because ASSERT only works in a function
             // returning void and this lambda returns a path.
             EXPECT_EQ(mkfifo(node().c_str(), 0600), 0);
             return std::optional<fs::path>(node());
         },
         SerialErrorKind::otherNode, "the node is a FIFO, "},
        {"a directory",
         [this] {
             fs::remove(node());
             fs::create_directory(node());
             return std::optional<fs::path>(node());
         },
         SerialErrorKind::otherNode, "the node is a directory, "},
        {"nothing",
         [this] {
             fs::remove(node());
             return std::optional<fs::path>();
         },
         SerialErrorKind::noDevice, "No such file or directory"},
        {"a dangling link",
         [this] {
             // The link target is in the same fixture folder and does not exist.
             pointNodeAt(aside("gone"));
             return std::optional<fs::path>();
         },
         SerialErrorKind::noDevice, "No such file or directory"},
    };
    // One port serves every case. The baud rate and parity set below are what an open would push
    // onto a terminal, and sameState would catch them on `other`.
    auto port = makeDiagnosedPort(registry, node().string(), diagnoseOpenFailure);
    ASSERT_TRUE(port);
    // 42105 is not a standard rate, which is why the next line has to allow such rates.
    port->setBaudRate(42105);
    port->setAllowsNonStandardBaudRates(true);
    port->setParity(Parity::even);
    std::vector<SerialError> raised;
    SerialPortEvents events;
    events.error = [&](SerialPort&, const SerialError& e) { raised.push_back(e); };
    port->setEvents(events);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        raised.clear();
        // The swap runs before the watch is made, so that its own file creation (the ofstream
        // opens the regular file) is not counted as an open by the port.
        const std::optional<fs::path> untouched = c.swap();
        const std::optional<OpenWatch> watch =
            untouched ? std::make_optional<OpenWatch>(*untouched) : std::nullopt;
        // Taken after the swap and the watch, so only the port's open can account for a
        // difference.
        const TerminalState before = stateOf(other);

        const auto failure = port->open();

        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind, c.kind);
        EXPECT_TRUE(failure->message.starts_with(c.found)) << failure->message;
        if (c.kind == SerialErrorKind::otherNode) {
            EXPECT_TRUE(failure->message.ends_with(", not the serial device " + listed +
                                                   " that was listed"))
                << failure->message;
            // The full text joins the message, errno 19 and the node path.
            EXPECT_EQ(failure->text(), failure->message + " (errno 19) on " + node().string());
        }
        EXPECT_EQ(failure->path, node().string());
        EXPECT_EQ(raised.size(), 1u) << "refused as the port's error event too";
        EXPECT_FALSE(port->isOpen());
        // A case with nothing to watch skips this check.
        EXPECT_FALSE(watch && watch->opened()) << "opened before it was refused";
        EXPECT_TRUE(sameState(before, stateOf(other))) << "the other terminal was set up";
        EXPECT_EQ(other.drain(), "") << "something reached the other terminal";
        std::error_code ignored;
        // Clears whatever the case left so that the next swap starts from no node; the error_code
        // overload keeps this from throwing in the case where the node is already gone.
        fs::remove(node(), ignored);
    }
}

// The untouched fixture node resolves to the listed terminal, so the open returns no failure.
TEST_F(NodeCheckTest, TheListedDeviceOpensThroughItsLink) {
    auto port = makeDiagnosedPort(registry, node().string(), diagnoseOpenFailure);
    ASSERT_TRUE(port);
    EXPECT_FALSE(port->open().has_value());
    EXPECT_TRUE(port->isOpen());
}

// The check on the descriptor catches a path that changed between the check and the open,
// which no test can time; so each kind of descriptor is tried on it directly.
TEST_F(NodeCheckTest, OpenedDescriptorOfAnythingElseIsRefused) {
    const DeviceNumbers listed = deviceNumbersOf(pty.slavePath());
    // The file and FIFO sit beside the node, not at it; the check gets a descriptor, and the node
    // path only for its message.
    std::ofstream(aside("file")) << "x";
    ASSERT_EQ(mkfifo(aside("fifo").c_str(), 0600), 0);
    const std::vector<std::pair<std::string, int>> descriptors{
        {"the other terminal", ::open(other.slavePath().c_str(), O_RDWR | O_NOCTTY)},
        {"/dev/null", ::open("/dev/null", O_RDWR)},
        {"a regular file", ::open(aside("file").c_str(), O_RDONLY)},
        {"a FIFO", ::open(aside("fifo").c_str(), O_RDONLY | O_NONBLOCK)},
    };
    for (const auto& [what, fd] : descriptors) {
        SCOPED_TRACE(what);
        ASSERT_GE(fd, 0);
        // A returned error means refused; nullopt means the descriptor is the listed device.
        const auto refused = refuseOtherOpenedNode(fd, node().string(), listed);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->kind, SerialErrorKind::otherNode);
        EXPECT_TRUE(refused->message.starts_with("the node is ")) << refused->message;
        ::close(fd);
    }
    // Opened with O_NOCTTY, as above, so that it cannot become the test's controlling terminal.
    const int own = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(own, 0);
    EXPECT_FALSE(refuseOtherOpenedNode(own, node().string(), listed).has_value());
    ::close(own);
}

// Without numbers from the registry there is nothing to check the node against.
TEST_F(NodeCheckTest, NoPortForAnEntryWithoutDeviceNumbers) {
    // The entry is rebuilt with a uevent that only names the device and then loses its dev
    // attribute, so the registry has no device numbers for it.
    sysfs.remove("ttyUSB0");
    sysfs.addSerialTty("ttyUSB0", "DEVNAME=ttyUSB0\n");
    fs::remove(sysfs.ttyClass() / "ttyUSB0/dev");
    sysfs.linkNode("ttyUSB0", pty.slavePath());
    EXPECT_FALSE(findSerialDevice(registry, node().string()));
    // The failed look-up must leave the registry holding no live objects.
    EXPECT_EQ(registry.liveObjects(), 0u);
}

}  // namespace
