// Faults made to happen for real: the adapter pulled out at each step of an upload, and a
// device node the user may not open.

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "app/ConnectionFailure.h"
#include "app/ViewController.h"
#include "serial/SerialPortHandler.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FixtureSysfs.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/SeamUnplug.h"
#include "tests/support/StdoutCapture.h"

namespace {

using std::chrono::milliseconds;

enum class Outcome { uploadFailed, loading };

struct UnplugCase {
    const char* name;
    // Pull the adapter out at this step of the sequence: once the port has written this many
    // bytes of it, or in the wait before this pause, while the program then sleeps.
    SeamUnplug::Step step;
    std::size_t count;
    Outcome outcome;
};

class UnplugDuringUpload : public testing::TestWithParam<UnplugCase> {
protected:
    QString status() { return controller->view().findChild<QLineEdit*>("textField")->text(); }
    void clickDownload() { controller->view().findChild<QPushButton*>("downloadButton")->click(); }

    StdoutCapture console;
    FixtureSysfs sysfs;
    PseudoTerminal pty;
    // No reply, so that only the unplug decides what the status field shows.
    DeviceSimulator device{pty, ""};
    std::unique_ptr<ViewController> controller;
};

TEST_P(UnplugDuringUpload, SurvivesAndReportsInOrder) {
    const UnplugCase& c = GetParam();
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    controller = std::make_unique<ViewController>(sysfs.roots());
    ASSERT_TRUE(runEventsUntil([&] { return device.received() == "\n"; }));
    runEventsFor(milliseconds(20));
    const std::size_t before = console.text().size();

    {
        const SeamUnplug unplug(pty, c.step, c.count);
        clickDownload();
    }
    EXPECT_EQ(status(), c.outcome == Outcome::uploadFailed ? "Upload failed" : "Loading");

    ASSERT_TRUE(runEventsUntil([&] { return console.text().find(" was closed\n", before) != std::string::npos; }));
    const std::string text = console.text().substr(before);
    const auto error = text.find("encountered error: No such device or address (errno 6)");
    const auto removed = text.find("was removed from the system\n");
    const auto closed = text.find("was closed\n");
    ASSERT_NE(error, std::string::npos) << text;
    EXPECT_LT(error, removed);
    EXPECT_LT(removed, closed);
    EXPECT_EQ(controller->serialPortHandler.serialPort, nullptr);
    EXPECT_EQ(status(), "The adapter was removed: plug it in again, then start the program again");

    const std::size_t beforeRetry = console.text().size();
    clickDownload();
    EXPECT_EQ(status(), "Upload failed");
    EXPECT_EQ(console.text().find("Writing data", beforeRetry), std::string::npos);
}

// The sequence on the wire: "2" (1), "\n" (2), descriptor (26), "\n" (27), record (326), "\n" (327).
constexpr auto kBytes = SeamUnplug::Step::bytesWritten;
constexpr auto kPause = SeamUnplug::Step::drains;
INSTANTIATE_TEST_SUITE_P(
    EveryStep, UnplugDuringUpload,
    testing::Values(UnplugCase{"AfterCommand", kBytes, 1, Outcome::uploadFailed},
                    UnplugCase{"AfterCommandLineFeed", kBytes, 2, Outcome::uploadFailed},
                    UnplugCase{"AfterDescriptor", kBytes, 26, Outcome::uploadFailed},
                    UnplugCase{"AfterDescriptorLineFeed", kBytes, 27, Outcome::uploadFailed},
                    UnplugCase{"AfterRecord", kBytes, 326, Outcome::uploadFailed},
                    UnplugCase{"AfterLastLineFeed", kBytes, 327, Outcome::loading},
                    UnplugCase{"DuringFirstPause", kPause, 1, Outcome::uploadFailed},
                    UnplugCase{"DuringSecondPause", kPause, 2, Outcome::uploadFailed}),
    [](const auto& info) { return info.param.name; });

TEST(ConnectionFailureText, ExplanationNamesTheHolderOrFollowsTheReason) {
    SerialError busy = SerialError::of(SerialErrorKind::busy, "/dev/ttyUSB0");
    EXPECT_EQ(connectionFailureText(busy), "Connection failed: Device or resource busy");
    busy.explanation = "ttyUSB0 is in use by minicom (process 4242)";
    EXPECT_EQ(connectionFailureText(busy), "Connection failed: ttyUSB0 is in use by minicom (process 4242)");

    EXPECT_EQ(connectionFailureText(SerialError::of(SerialErrorKind::noDevice, "/dev/ttyUSB0")),
              "Connection failed: No such file or directory");
    SerialError refused = SerialError::of(SerialErrorKind::refused, "/dev/ttyUSB0");
    refused.explanation = "alice joined the dialout group after this login began";
    EXPECT_EQ(connectionFailureText(refused),
              "Connection failed: Permission denied: alice joined the dialout group after this login began");
}

// The names in an explanation are the system's: a user or group name from a directory
// service, a node named by a udev rule. Before the mend a right-to-left override in one of them
// reordered the rest of the status field, and a line separator broke it.
TEST(ConnectionFailureText, NamesFromTheSystemCannotReorderOrHideIt) {
    SerialError refused = SerialError::of(SerialErrorKind::refused, "/dev/ttyUSB0");
    refused.explanation = "\u202Eecila is not in the \u2067dialout\u2069 group\u2028\u200B";
    EXPECT_EQ(connectionFailureText(refused),
              "Connection failed: Permission denied: \\u202eecila is not in the \\u2067dialout\\u2069 "
              "group\\u2028\\u200b");
}

// Root opens any node whatever its mode, and CI runs as root: the open is tried in a child
// that has dropped to the unprivileged user "nobody", for whom a pseudo-terminal's slave
// (owned by root, mode 0620) is out of reach. A user without root makes the node unreadable.
TEST(ForbiddenNode, OpenIsRefusedWithPermissionDenied) {
    FixtureSysfs sysfs;
    PseudoTerminal pty;
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(pty.slavePath().c_str(), 0), 0);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(3);
        }
        DeviceRegistry registry(sysfs.roots());
        SerialPortHandler handler(registry);
        bool refused = false;
        handler.onOpenFailed = [&](const SerialError& error) {
            refused = error.kind == SerialErrorKind::refused;
        };
        handler.openPort(sysfs.devPath("ttyUSB0").string());
        _exit(refused ? 0 : 1);
    }
    int result = 0;
    ASSERT_EQ(waitpid(child, &result, 0), child);
    ASSERT_TRUE(WIFEXITED(result));
    EXPECT_EQ(WEXITSTATUS(result), 0) << "1: not refused with EACCES; 3: could not drop privileges";
    EXPECT_EQ(pty.drain(), "");
}

}  // namespace
