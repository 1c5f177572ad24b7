#include "platform/port/SerialPort.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/diagnosis/OpenFailure.h"
#include "platform/registry/ListedSerialDevice.h"
#include "serial/DiagnosedPort.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FixtureSysfs.h"
#include "tests/support/HungDiagnosis.h"
#include "tests/support/ManualClock.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/ScopedSystemCalls.h"
#include "tests/support/SpeedReadBack.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// What a port reported, in order.
struct Recorder {
    std::vector<std::string> events;
    std::vector<SerialErrorKind> errors;
    std::vector<std::string> errorTexts;
    std::string received;
    std::vector<std::string> explanations;

    SerialPortEvents events_for_port() {
        return {
            .opened = [this](SerialPort&) { events.push_back("opened"); },
            .received = [this](SerialPort&, QByteArrayView chunk) {
                events.push_back("received");
                received.append(chunk.data(), static_cast<std::size_t>(chunk.size()));
            },
            .error = [this](SerialPort&, const SerialError& e) {
                events.push_back("error");
                errors.push_back(e.kind);
                errorTexts.push_back(e.text());
            },
            .removed = [this](SerialPort&) { events.push_back("removed"); },
            .closed = [this](SerialPort&) { events.push_back("closed"); },
            .explained = [this](SerialPort&, const SerialError& e) {
                events.push_back("explained");
                explanations.push_back(e.explanation);
            },
            .noModemLines = [this](SerialPort&) { events.push_back("no modem lines"); },
        };
    }
};

class SerialPortTest : public testing::Test {
protected:
    SerialPortTest() { sysfs.addAdapter("ttyUSB0", pty.slavePath()); }

    std::unique_ptr<SerialPort> makePort() {
        auto port =
            makeDiagnosedPort(registry, sysfs.devPath("ttyUSB0").string(), diagnose, *clock);
        if (port) {
            port->setBaudRate(42105);
            port->setAllowsNonStandardBaudRates(true);
            port->setParity(Parity::even);
            port->setEvents(recorder.events_for_port());
        }
        return port;
    }

    std::unique_ptr<SerialPort> openPort() {
        auto port = makePort();
        EXPECT_FALSE(port->open().has_value());
        EXPECT_TRUE(runEventsUntil([&] { return !recorder.events.empty() && recorder.events.back() == "opened"; }));
        return port;
    }

    PseudoTerminal pty;
    FixtureSysfs sysfs;
    DeviceRegistry registry{sysfs.roots()};
    Recorder recorder;
    OpenFailureExplainer::Diagnose diagnose = diagnoseOpenFailure;
    // The port's bounds run on this; a test that proves one hands in `manualClock`.
    ManualClock manualClock;
    Clock* clock = &steadyClock();
};

TEST_F(SerialPortTest, MadeOnlyForListedPathsAndNamedByTheRegistry) {
    auto port = makePort();
    ASSERT_TRUE(port);
    EXPECT_EQ(port->name(), "ttyUSB0");
    EXPECT_EQ(port->path(), sysfs.devPath("ttyUSB0").string());
    EXPECT_FALSE(findSerialDevice(registry, pty.slavePath()))
        << "not under the registry's dev root";
    EXPECT_FALSE(findSerialDevice(registry, sysfs.devPath("ttyUSB1").string()));
    EXPECT_EQ(registry.liveObjects(), 0u);
}

// A pseudo-terminal has no modem lines: clearing RTS and DTR fails for real (ENOTTY), as it
// does with a driver that has no modem control. That is said once, and is no error.
TEST_F(SerialPortTest, OpensAtTheDeviceSpeedAndReportsTheModemLines) {
    auto port = openPort();
    EXPECT_TRUE(port->isOpen());
    const LineSpeed speed = readBackSpeed(pty.masterFd());
    EXPECT_EQ(speed.input, 42105);
    EXPECT_EQ(speed.output, 42105);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"no modem lines", "opened"}));
    EXPECT_TRUE(recorder.errors.empty());
}

// The device end writes before the open (a banner from its start, stale by the time we open)
// and again once the open has returned, before the event loop has run.
TEST_F(SerialPortTest, InputFromBeforeTheOpenIsDroppedAndOpenedComesFirst) {
    pty.write("VARNOK boot banner\r\n");
    auto port = makePort();
    port->open();
    pty.write("early");
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "opened"), 0)
        << "the opened event must wait for the event loop";
    ASSERT_TRUE(runEventsUntil([&] { return recorder.received.size() >= 5; }));
    runEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder.received, "early");
    const auto opened = std::find(recorder.events.begin(), recorder.events.end(), "opened");
    const auto received = std::find(recorder.events.begin(), recorder.events.end(), "received");
    EXPECT_LT(opened, received);
}

TEST_F(SerialPortTest, SecondOpenerIsBusy) {
    auto first = openPort();
    Recorder other;
    auto second =
        makeDiagnosedPort(registry, sysfs.devPath("ttyUSB0").string(), diagnoseOpenFailure);
    second->setEvents(other.events_for_port());
    const auto failure = second->open();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, SerialErrorKind::busy);
    EXPECT_EQ(other.events, std::vector<std::string>{"error"});
    EXPECT_FALSE(second->isOpen());
    EXPECT_TRUE(first->isOpen());
}

// Root's open passes the TIOCEXCL of a daemon such as brltty; the line is still the daemon's.
TEST_F(SerialPortTest, LineAnotherHolderMadeExclusiveIsLeftUntouchedEvenByRoot) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "without root the system itself refuses the open";
    }
    const ChildProcess brltty("brltty", [&] {
        const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
        return fd >= 0 && ioctl(fd, TIOCEXCL) == 0;
    });
    ASSERT_TRUE(brltty.ready());
    const LineSpeed before = readBackSpeed(pty.masterFd());
    auto port = makePort();
    const auto failure = port->open();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, SerialErrorKind::busy);
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(readBackSpeed(pty.masterFd()).output, before.output) << "the holder's settings must stay";
    EXPECT_EQ(pty.drain(), "");
}

// A program such as cu holds the line by a UUCP lock file alone: no lock on the node, no
// exclusive use. The lock file is a real one in the system's folder, under a name no other
// adapter has.
TEST(LockFileHolder, ItsLineIsBusyWithTheHolderNamedAndLeftUntouched) {
    PseudoTerminal pty;
    FixtureSysfs sysfs;
    const std::string name = "ttyLCK" + std::to_string(getpid());
    sysfs.addAdapter(name, pty.slavePath());
    const ChildProcess cu("cu", [] { return true; });
    ASSERT_TRUE(cu.ready());
    const std::filesystem::path lock = "/run/lock/LCK.." + name;
    if (!(std::ofstream(lock) << "      " << cu.pid() << "\n")) {
        GTEST_SKIP() << "/run/lock cannot be written";
    }
    const LineSpeed before = readBackSpeed(pty.masterFd());
    DeviceRegistry registry(sysfs.roots());
    const auto port =
        makeDiagnosedPort(registry, sysfs.devPath(name).string(), diagnoseOpenFailure);
    const auto failure = port->open();
    std::filesystem::remove(lock);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, SerialErrorKind::busy);
    EXPECT_EQ(failure->explanation, name + " is in use by cu (process " + std::to_string(cu.pid()) + ")");
    EXPECT_EQ(readBackSpeed(pty.masterFd()).output, before.output);
}

// Looking for the holder hangs. The open waits for it no longer than its budget, on the
// test's clock, and gives the plain failure; the holder's name follows as its own event once
// the look-up ends.
TEST_F(SerialPortTest, HungExplanationGivesThePlainFailureAndTheNameLater) {
    HungDiagnosis hung;
    diagnose = HungDiagnosis::diagnose();
    clock = &manualClock;
    const ChildProcess minicom("minicom", [&] { return lockNode(pty.slavePath()) >= 0; });
    ASSERT_TRUE(minicom.ready());
    auto port = makePort();
    const Clock::TimePoint start = clock->now();
    const auto failure = port->open();
    EXPECT_EQ(clock->now() - start, OpenFailureExplainer::kBudget);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->explanation, "ttyUSB0 is in use by another program");
    EXPECT_EQ(recorder.events, std::vector<std::string>{"error"});

    hung.release();
    ASSERT_TRUE(runEventsUntil([&] { return !recorder.explanations.empty(); }));
    EXPECT_EQ(recorder.explanations,
              std::vector<std::string>{"ttyUSB0 is in use by minicom (process " + std::to_string(minicom.pid()) + ")"});
}

// The look-up outlives the port it was for; its answer then goes nowhere.
TEST_F(SerialPortTest, ExplanationForAPortThatHasGoneIsDropped) {
    HungDiagnosis hung;
    diagnose = HungDiagnosis::diagnose();
    clock = &manualClock;
    const ChildProcess minicom("minicom", [&] { return lockNode(pty.slavePath()) >= 0; });
    ASSERT_TRUE(minicom.ready());
    auto port = makePort();
    ASSERT_TRUE(port->open().has_value());
    port.reset();
    hung.release();
    runEventsFor(std::chrono::milliseconds(300));
    EXPECT_EQ(recorder.events, std::vector<std::string>{"error"});
}

// The console's line names a number for every failure: the system's when a call returned one,
// else the one each kind has always been shown with, which users and their scripts read.
TEST(SerialErrorText, NamesTheSystemsNumberOrTheKindsOwn) {
    struct KindCase {
        SerialErrorKind kind;
        std::string text;
    };
    const std::vector<KindCase> cases{
        {SerialErrorKind::noDevice, "No such file or directory (errno 2)"},
        {SerialErrorKind::otherNode, "No such device (errno 19)"},
        {SerialErrorKind::busy, "Device or resource busy (errno 16)"},
        {SerialErrorKind::refused, "Permission denied (errno 13)"},
        {SerialErrorKind::removed, "No such device or address (errno 6)"},
        {SerialErrorKind::wrongRate, "Invalid argument (errno 22)"},
        {SerialErrorKind::stalled, "Connection timed out (errno 110)"},
        {SerialErrorKind::system, "Input/output error (errno 5)"},
    };
    for (const auto& c : cases) {
        const SerialError error = SerialError::of(c.kind, "/dev/ttyUSB0");
        EXPECT_EQ(error.text(), c.text + " on /dev/ttyUSB0");
        EXPECT_FALSE(error.systemNumber.has_value()) << c.text;
    }
}

// What each number an open or a write returns means to the program. The open of a line whose
// device has gone fails with ENXIO: no device, though its text stays the system's own.
TEST(SerialErrorKinds, SystemNumbersMeanTheirKind) {
    struct NumberCase {
        int number;
        SerialErrorKind kind;
    };
    const std::vector<NumberCase> cases{
        {ENOENT, SerialErrorKind::noDevice}, {ENODEV, SerialErrorKind::noDevice},
        {ENXIO, SerialErrorKind::noDevice},  {EBUSY, SerialErrorKind::busy},
        {EACCES, SerialErrorKind::refused},  {EPERM, SerialErrorKind::system},
        {ETIMEDOUT, SerialErrorKind::stalled}, {EIO, SerialErrorKind::system},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kindOfErrno(c.number), c.kind) << std::strerror(c.number);
    }
    // The number a call returned is the one the text names, not the kind's: a FIFO without a
    // reader refuses a writer with ENXIO.
    const std::string fifo = std::filesystem::temp_directory_path() /
                             ("varnok-no-reader-" + std::to_string(getpid()));
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_LT(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), 0);
    const SerialError returned = SerialError::fromErrno(errno, fifo);
    std::filesystem::remove(fifo);
    EXPECT_EQ(returned.kind, SerialErrorKind::noDevice);
    EXPECT_EQ(returned.text(), "No such device or address (errno 6) on " + fifo);
}

TEST_F(SerialPortTest, MissingNodeFailsToOpenWithItsReason) {
    std::filesystem::remove(sysfs.devPath("ttyUSB0"));
    auto port = makePort();
    const auto failure = port->open();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, SerialErrorKind::noDevice);
    EXPECT_EQ(failure->text(), "No such file or directory (errno 2) on " + port->path());
}

TEST_F(SerialPortTest, WritesOnAPortThatIsNotOpenFailQuietly) {
    auto port = makePort();
    EXPECT_FALSE(port->sendData(bytesOf("1\n")));
    EXPECT_FALSE(port->drain());
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(SerialPortTest, EmptyBlockSucceedsAndWritesNothing) {
    auto port = openPort();
    EXPECT_TRUE(port->sendData({}));
    EXPECT_EQ(pty.drain(), "");
}

// 256 KiB is far more than a pseudo-terminal buffers, so the write blocks until the slow
// reader on the device end has taken most of it.
TEST_F(SerialPortTest, LargeBlockArrivesWholeThroughASlowReader) {
    auto port = openPort();
    Bytes block(256 * 1024);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    std::string arrived;
    std::thread device([&] {
        while (arrived.size() < block.size()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const std::string got = pty.read(1, std::chrono::seconds(5));
            if (got.empty()) {
                break;
            }
            arrived += got;
        }
    });
    EXPECT_TRUE(port->sendData(block));
    device.join();
    EXPECT_EQ(arrived, std::string(block.begin(), block.end()));
}

TEST_F(SerialPortTest, UnplugGivesErrorRemovedClosedInThatOrder) {
    auto port = openPort();
    recorder.events.clear();
    recorder.errors.clear();
    pty.unplug();
    ASSERT_TRUE(runEventsUntil([&] { return !recorder.events.empty() && recorder.events.back() == "closed"; }));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"error", "removed", "closed"}));
    EXPECT_EQ(recorder.errors, std::vector<SerialErrorKind>{SerialErrorKind::removed});
    EXPECT_FALSE(port->isOpen());
    EXPECT_FALSE(port->sendData(bytesOf("x")));
}

TEST_F(SerialPortTest, WriteAfterUnplugRaisesAndDropsTheBlock) {
    auto port = openPort();
    recorder.errors.clear();
    pty.unplug();
    EXPECT_FALSE(port->sendData(bytesOf("2\n")));
    ASSERT_FALSE(recorder.errors.empty());
    EXPECT_EQ(recorder.errors.front(), SerialErrorKind::system);
    EXPECT_EQ(recorder.errorTexts.front(), "Input/output error (errno 5) on " + port->path());
}

TEST_F(SerialPortTest, ReceivesWhatTheDeviceSendsInOrder) {
    auto port = openPort();
    pty.write("hello ");
    pty.write("device");
    EXPECT_TRUE(runEventsUntil([&] { return recorder.received == "hello device"; }));
}

// The seam stands in for the kernel: each call is interrupted once (EINTR) and then takes at
// most three bytes, which a real terminal rarely does on demand.
struct InterruptingWrites {
    static inline int calls = 0;
    static ssize_t write(int fd, const void* buffer, std::size_t size) {
        if (++calls % 2 == 1) {
            errno = EINTR;
            return -1;
        }
        return ::write(fd, buffer, std::min<std::size_t>(size, 3));
    }
};

TEST_F(SerialPortTest, InterruptedAndPartialWritesAreContinued) {
    auto port = openPort();
    pty.drain();
    ScopedSystemCalls seam;
    seam->write = InterruptingWrites::write;
    EXPECT_TRUE(port->sendData(bytesOf("5DMK4 with InonZ240/330 \n")));
    EXPECT_EQ(pty.read(25), "5DMK4 with InonZ240/330 \n");
    EXPECT_GT(InterruptingWrites::calls, 16);
}

constexpr long long wholeMilliseconds(Clock::TimePoint::duration span) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

constexpr long long kStallLimitMs = wholeMilliseconds(SerialPort::kStallLimit);

// The cases instantiated under this name wait their bound out on the steady clock, as the
// program does; the others move a clock of their own. CTest runs them apart (label realtime).
bool runsInRealTime() {
    return std::string_view(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name())
        .starts_with("RealTime/");
}

struct StallCase {
    const char* name;
    // The device end stopped reading and the line holds all it can before the write ...
    bool filledBeforehand;
    // ... or this block fills it on its way.
    std::size_t blockSize;
};

class StalledLine : public SerialPortTest, public testing::WithParamInterface<StallCase> {};

// Nobody reads the device end, so the pseudo-terminal's buffer fills and takes no more byte:
// the write gives up after two seconds without progress, and drops the rest of its block.
TEST_P(StalledLine, WriteTimesOutAndDropsItsBlock) {
    if (!runsInRealTime()) {
        clock = &manualClock;
    }
    auto port = openPort();
    pty.drain();
    recorder.events.clear();
    recorder.errors.clear();
    const std::size_t filler = GetParam().filledBeforehand ? pty.fillTowardsDevice() : 0;
    const Bytes block(GetParam().blockSize, 0x55);
    const Clock::TimePoint start = clock->now();
    EXPECT_FALSE(port->sendData(block));
    const long long took = wholeMilliseconds(clock->now() - start);
    std::fprintf(stderr, "stalled write gave up after %lld ms\n", took);
    EXPECT_GE(took, kStallLimitMs) << "slowness only makes it longer";
    if (!runsInRealTime()) {
        EXPECT_EQ(took, kStallLimitMs) << "one bound, from the last byte the line took";
    }
    EXPECT_EQ(recorder.events, std::vector<std::string>{"error"});
    EXPECT_EQ(recorder.errors, std::vector<SerialErrorKind>{SerialErrorKind::stalled});
    EXPECT_TRUE(port->isOpen());
    EXPECT_LT(pty.read(filler + block.size(), std::chrono::milliseconds(500)).size(),
              filler + block.size());
}

const StallCase kStalls[] = {{"FilledBeforehand", true, 2}, {"FilledOnItsWay", false, 1024 * 1024}};
INSTANTIATE_TEST_SUITE_P(Stalls, StalledLine, testing::ValuesIn(kStalls),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(RealTime, StalledLine, testing::ValuesIn(kStalls),
                         [](const auto& info) { return info.param.name; });

// The seam stands in for an adapter's driver, whose queue of bytes still to send a
// pseudo-terminal does not keep: the queue shrinks by a byte at each look, or never; the first
// tcdrain is interrupted by a signal.
struct DriverQueue {
    static inline int queued = 0;
    static inline bool moving = true;
    static inline int drains = 0;
    static int look(int /*fd*/, int* count) {
        *count = queued;
        if (moving && queued > 0) {
            --queued;
        }
        return 0;
    }
    static int drain(int /*fd*/) {
        if (++drains == 1) {
            errno = EINTR;
            return -1;
        }
        return 0;
    }
};

// An open port whose driver queue the seam plays, with nothing recorded yet.
class DrainTest : public SerialPortTest {
protected:
    std::unique_ptr<SerialPort> portWithQueue(bool moving) {
        clock = &manualClock;
        auto port = openPort();
        recorder.events.clear();
        recorder.errors.clear();
        seam->queuedOutput = DriverQueue::look;
        seam->drain = DriverQueue::drain;
        DriverQueue::queued = 20;
        DriverQueue::moving = moving;
        DriverQueue::drains = 0;
        return port;
    }

    ScopedSystemCalls seam;
};

TEST_F(DrainTest, WaitsForTheQueueThenForTheAdapter) {
    auto port = portWithQueue(true);
    EXPECT_TRUE(port->drain());
    EXPECT_EQ(DriverQueue::queued, 0);
    EXPECT_EQ(DriverQueue::drains, 2) << "an interrupted tcdrain is tried again";
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(DrainTest, GivesUpWhenTheQueueStopsMoving) {
    auto port = portWithQueue(false);
    const Clock::TimePoint start = clock->now();
    EXPECT_FALSE(port->drain());
    const long long took = wholeMilliseconds(clock->now() - start);
    std::fprintf(stderr, "stalled drain gave up after %lld ms\n", took);
    EXPECT_GE(took, kStallLimitMs);
    EXPECT_LE(took, kStallLimitMs + 1) << "a look at the queue every millisecond";
    EXPECT_EQ(recorder.events, std::vector<std::string>{"error"});
    EXPECT_EQ(recorder.errors, std::vector<SerialErrorKind>{SerialErrorKind::stalled});
    EXPECT_EQ(DriverQueue::drains, 0) << "tcdrain would wait without bound";
}

struct SpeedCase {
    const char* name;
    unsigned reported;
    bool connects;
};

// The seam stands in for the driver's read-back: a pseudo-terminal keeps whatever rate it is
// given, while an adapter reports the rate its hardware makes.
struct ReportedSpeed {
    static inline unsigned rate = 0;
    static int read(int /*fd*/, unsigned* bitsPerSecond) {
        *bitsPerSecond = rate;
        return 0;
    }
};

class SpeedReadBack : public SerialPortTest, public testing::WithParamInterface<SpeedCase> {};

TEST_P(SpeedReadBack, OpensOnlyWithinTwoPercentOfTheRate) {
    const SpeedCase& c = GetParam();
    auto port = makePort();
    std::optional<SerialError> failure;
    {
        ScopedSystemCalls seam;
        seam->readSpeed = ReportedSpeed::read;
        ReportedSpeed::rate = c.reported;
        failure = port->open();
    }
    runEventsFor(std::chrono::milliseconds(30));
    if (c.connects) {
        EXPECT_FALSE(failure.has_value());
        EXPECT_TRUE(port->isOpen());
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"no modem lines", "opened"}));
        return;
    }
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, SerialErrorKind::wrongRate);
    EXPECT_EQ(failure->message, "the adapter runs at " + std::to_string(c.reported) + " bit/s, not 42105 bit/s");
    EXPECT_EQ(failure->text(), failure->message + " (errno 22) on " + port->path());
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(recorder.events, std::vector<std::string>{"error"});
    EXPECT_EQ(recorder.errors, std::vector<SerialErrorKind>{SerialErrorKind::wrongRate});
    // The line was let go whole: another port can take it.
    auto again =
        makeDiagnosedPort(registry, sysfs.devPath("ttyUSB0").string(), diagnoseOpenFailure);
    EXPECT_FALSE(again->open().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Rates, SpeedReadBack,
    testing::Values(SpeedCase{"TableBridge51200", 51200, false}, SpeedCase{"FallBack9600", 9600, false},
                    SpeedCase{"Ch341At41958", 41958, true}, SpeedCase{"Pl2303At42253", 42253, true},
                    SpeedCase{"Exact42105", 42105, true}, SpeedCase{"TwoPercentBelow41263", 41263, true},
                    SpeedCase{"JustBeyondBelow41262", 41262, false},
                    SpeedCase{"TwoPercentAbove42947", 42947, true},
                    SpeedCase{"JustBeyondAbove42948", 42948, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
