#include "app/ViewController.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "app/AppDelegate.h"
#include "platform/diagnosis/OpenFailure.h"
#include "serial/Console.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FixtureSysfs.h"
#include "tests/support/HungDiagnosis.h"
#include "tests/support/ManualClock.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/ScopedSystemCalls.h"
#include "tests/support/SeamUnplug.h"
#include "tests/support/StdoutCapture.h"
#include "tests/support/StoppedPipe.h"
#include "tests/support/TimedWrites.h"

namespace {

using std::chrono::microseconds;

constexpr char kReply[] = "VARNOK ready: setup stored";  // 26 characters

template <typename T = QWidget>
T* widget(ViewController& controller, const char* name) {
    T* found = controller.view().findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QStringList items(QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) {
        list.append(box->itemText(i));
    }
    return list;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A fixture sysfs with the adapters the test adds, a real pseudo-terminal per adapter, and
// the window on top.
class WindowTest : public testing::Test {
protected:
    std::unique_ptr<ViewController> start(
        OpenFailureExplainer::Diagnose diagnose = diagnoseOpenFailure, Clock& clock = steadyClock()) {
        auto controller = std::make_unique<ViewController>(sysfs.roots(), std::move(diagnose), clock);
        return controller;
    }
    // The window's search and the port's bounds on a clock that the test moves.
    std::unique_ptr<ViewController> startOnTheTestsClock() { return start(diagnoseOpenFailure, clock); }
    std::size_t scans() const { return occurrences(console.text(), "0 device found\n"); }

    QString status(ViewController& c) { return widget<QLineEdit>(c, "textField")->text(); }
    void click(ViewController& c, const char* button) { widget<QPushButton>(c, button)->click(); }
    void choose(ViewController& c, const QString& strobe, const QString& camera) {
        widget<QComboBox>(c, "selectorA")->setCurrentText(strobe);
        widget<QComboBox>(c, "selectorB")->setCurrentText(camera);
    }
    bool waitOpened(ViewController& c) {
        return runEventsUntil([&] { return console.text().find(" was opened\n") != std::string::npos; }) &&
               c.serialPortHandler.serialPort && c.serialPortHandler.serialPort->isOpen();
    }
    std::string adapterPath() const { return sysfs.devPath("ttyUSB0").string(); }

    StdoutCapture console;
    FixtureSysfs sysfs;
    PseudoTerminal pty;
    ManualClock clock;
};

TEST_F(WindowTest, AfterStartTheSelectorsShowTheCatalogue) {
    auto c = start();
    EXPECT_TRUE(c->view().windowTitle().contains("VARNOK"));
    EXPECT_EQ(widget<QLabel>(*c, "labelA")->text(), "&Strobe type:");
    EXPECT_EQ(widget<QLabel>(*c, "labelB")->text(), "&Camera type:");
    EXPECT_EQ(widget<QComboBox>(*c, "selectorA")->accessibleName(), "Strobe type");
    EXPECT_EQ(widget<QComboBox>(*c, "selectorB")->accessibleName(), "Camera type");
    EXPECT_EQ(items(widget<QComboBox>(*c, "selectorA")), (QStringList{"IkeliteDs160", "InonZ240/330"}));
    EXPECT_EQ(items(widget<QComboBox>(*c, "selectorB")), (QStringList{"7DMK2", "5DMK4", "5DMK3", "5Ds"}));
    for (const char* hidden : {"labelC", "selectorC", "labelD", "selectorD"}) {
        EXPECT_TRUE(widget(*c, hidden)->isHidden()) << hidden;
    }
    EXPECT_TRUE(widget<QLineEdit>(*c, "textField")->isReadOnly());
    EXPECT_EQ(widget<QComboBox>(*c, "deviceSelectorView")->count(), 0);
    EXPECT_TRUE(status(*c).contains("Looking for")) << status(*c).toStdString();
    EXPECT_EQ(widget<QPushButton>(*c, "initializationButton")->text(), "&Initialise");
    EXPECT_EQ(widget<QPushButton>(*c, "downloadButton")->text(), "&Download");
}

// A screen reader hears what a selector is for, then what it holds, and can open its list.
TEST_F(WindowTest, SelectorsTellScreenReadersTheirLabelAndTheirItem) {
    auto c = start();
    struct Case {
        const char* selector;
        QString name;
    };
    for (const Case& expected : {Case{"selectorA", "Strobe type"}, Case{"selectorB", "Camera type"},
                                 Case{"deviceSelectorView", "Adapter"}}) {
        SCOPED_TRACE(expected.selector);
        auto* selector = widget<QComboBox>(*c, expected.selector);
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(selector);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->role(), QAccessible::ComboBox);
        EXPECT_EQ(reader->text(QAccessible::Name), expected.name);
        EXPECT_EQ(reader->text(QAccessible::Value), selector->currentText());
        ASSERT_EQ(reader->childCount(), 1);
        EXPECT_EQ(reader->child(0)->object(), selector->view());
        EXPECT_EQ(reader->indexOfChild(reader->child(0)), 0);
        EXPECT_TRUE(reader->state().collapsed);
        ASSERT_NE(reader->actionInterface(), nullptr);
        EXPECT_TRUE(reader->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    }
    auto* strobe = widget<QComboBox>(*c, "selectorA");
    strobe->setCurrentIndex(1);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(strobe)->text(QAccessible::Value), "InonZ240/330");
}

// Alt and a label's underlined letter take the keyboard to the selector beside it.
TEST_F(WindowTest, LabelMnemonicsFocusTheirSelectors) {
    auto c = start();
    c->view().show();
    c->view().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&c->view()));
    const std::pair<Qt::Key, const char*> mnemonics[] = {
        {Qt::Key_S, "selectorA"}, {Qt::Key_C, "selectorB"}, {Qt::Key_A, "deviceSelectorView"}};
    for (const auto& [key, selector] : mnemonics) {
        SCOPED_TRACE(selector);
        QTest::keyClick(&c->view(), key, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), widget(*c, selector));
    }
}

// The window must be a top-level one that counts as the last window: closing it ends the
// event loop that the program runs in.
TEST_F(WindowTest, ClosingTheWindowEndsTheProgram) {
    auto c = start();
    QApplication::setQuitOnLastWindowClosed(
        AppDelegate().applicationShouldTerminateAfterLastWindowClosed());
    c->view().show();
    bool quitByClosing = true;
    QTimer::singleShot(0, &c->view(), [&] { c->view().close(); });
    QTimer guard;  // ends a loop that closing failed to end, and dies with the test
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        quitByClosing = false;
        QCoreApplication::quit();
    });
    guard.start(std::chrono::seconds(5));
    QApplication::exec();
    EXPECT_TRUE(quitByClosing);
    EXPECT_FALSE(c->view().isVisible());
}

TEST_F(WindowTest, TabOrderFollowsReadingOrder) {
    auto c = start();
    c->view().show();
    QStringList order;
    const QStringList visible{"deviceSelectorView", "selectorA", "selectorB", "initializationButton",
                              "downloadButton", "textField"};
    QWidget* w = widget(*c, "deviceSelectorView");
    for (int i = 0; i < 20 && order.size() < visible.size(); ++i, w = w->nextInFocusChain()) {
        if (visible.contains(w->objectName()) && !order.contains(w->objectName())) {
            order.append(w->objectName());
        }
    }
    EXPECT_EQ(order, visible);
}

TEST_F(WindowTest, AdapterPresentAtStartIsOpenedAtOnceWithoutTimer) {
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    auto c = start();
    EXPECT_FALSE(c->timer->isActive());
    EXPECT_EQ(c->connectedDevices, std::vector<std::string>{adapterPath()});
    EXPECT_EQ(items(widget<QComboBox>(*c, "deviceSelectorView")), QStringList{QString::fromStdString(adapterPath())});
    EXPECT_EQ(status(*c), "VARNOK connected");
    EXPECT_NE(console.text().find("1 device found\n"), std::string::npos);
    ASSERT_TRUE(waitOpened(*c));
    EXPECT_EQ(pty.read(1), "\n");
}

TEST_F(WindowTest, NoAdapterSearchesEverySecondUntilOneAppears) {
    using std::chrono::milliseconds;
    auto c = startOnTheTestsClock();
    EXPECT_TRUE(c->timer->isActive());
    EXPECT_EQ(scans(), 1U) << "the search at the start";
    clock.advance(milliseconds(999));
    EXPECT_EQ(scans(), 1U);
    clock.advance(milliseconds(1));
    EXPECT_EQ(scans(), 2U);
    clock.advance(ViewController::kSearchInterval * 2);
    EXPECT_EQ(scans(), 4U) << "and again every second";
    EXPECT_TRUE(c->connectedDevices.empty());

    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    clock.advance(ViewController::kSearchInterval);
    EXPECT_NE(console.text().find("1 device found\n"), std::string::npos);
    EXPECT_FALSE(c->timer->isActive());
    EXPECT_EQ(status(*c), "VARNOK connected");
    ASSERT_TRUE(waitOpened(*c));
    EXPECT_EQ(pty.read(1), "\n");
    clock.advance(ViewController::kSearchInterval * 3);
    EXPECT_EQ(scans(), 4U) << "the search has ended";
    EXPECT_EQ(occurrences(console.text(), "1 device found\n"), 1U);
}

TEST_F(WindowTest, OtherSerialPortsAreNotTheAdapter) {
    sysfs.addSerialTty("ttyS0");
    sysfs.addSerialTty("ttyACM0");
    auto c = start();
    EXPECT_NE(console.text().find("0 device found\n"), std::string::npos);
    EXPECT_TRUE(c->connectedDevices.empty());
    EXPECT_TRUE(c->timer->isActive());
    EXPECT_EQ(widget<QComboBox>(*c, "deviceSelectorView")->count(), 0);
    EXPECT_EQ(c->serialPortHandler.serialPort, nullptr);
}

TEST_F(WindowTest, TwoAdaptersTheLastIsOpened) {
    PseudoTerminal second;
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    sysfs.addAdapter("ttyUSB1", second.slavePath());
    auto c = start();
    EXPECT_NE(console.text().find("2 device found\n"), std::string::npos);
    EXPECT_EQ(c->connectedDevices, (std::vector<std::string>{adapterPath(), sysfs.devPath("ttyUSB1").string()}));
    EXPECT_EQ(widget<QComboBox>(*c, "deviceSelectorView")->currentIndex(), 1);
    ASSERT_TRUE(waitOpened(*c));
    EXPECT_EQ(second.read(1), "\n");
    EXPECT_EQ(pty.drain(), "");
}

// Nothing follows a choice in the selector once connected. Before the mend the user could pick
// ttyUSB0 while the upload went to ttyUSB1; now the selector holds the adapter in use and says
// how to get another, also to a screen reader.
TEST_F(WindowTest, SelectorHoldsTheAdapterInUse) {
    PseudoTerminal second;
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    sysfs.addAdapter("ttyUSB1", second.slavePath());
    auto c = start();
    auto* selector = widget<QComboBox>(*c, "deviceSelectorView");
    EXPECT_FALSE(selector->isEnabled());
    EXPECT_EQ(selector->currentText().toStdString(), sysfs.devPath("ttyUSB1").string());
    const QString hint = QString::fromStdString(sysfs.devPath("ttyUSB1").string()) +
                         " is in use. To use another adapter, unplug the others, then start the program again.";
    EXPECT_EQ(selector->toolTip(), hint);
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(selector);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->text(QAccessible::Description), hint);
    EXPECT_TRUE(reader->state().disabled);
}

// Udev runs but never records the adapter. Before the mend the window said "Looking for the
// VARNOK adapter…" for good; now, after a few seconds, it names the adapter and udev, once, and
// goes on searching: once udev has set the adapter up, it is found and opened.
TEST_F(WindowTest, AdapterThatUdevNeverSetsUpIsNamed) {
    sysfs.startUdev();
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    auto c = startOnTheTestsClock();
    const std::string text = "udev has not set up the adapter " + adapterPath() +
                             " yet; still waiting (see udevadm settle, journalctl -u systemd-udevd)";
    clock.advance(ViewController::kSetupPatience);
    EXPECT_EQ(console.text().find(text), std::string::npos) << "not before the patience is over";
    EXPECT_EQ(scans(), 6U);
    clock.advance(ViewController::kSearchInterval);
    ASSERT_NE(console.text().find(text), std::string::npos) << "at the first search after it";
    EXPECT_EQ(status(*c).toStdString(), text);
    EXPECT_TRUE(c->timer->isActive());
    clock.advance(ViewController::kSearchInterval * 3);

    sysfs.addUdevRecord(deviceNumbersOf(pty.slavePath()));
    clock.advance(ViewController::kSearchInterval);
    ASSERT_TRUE(waitOpened(*c));
    EXPECT_EQ(occurrences(console.text(), text), 1U);
    EXPECT_EQ(status(*c), "VARNOK connected");
}

// Two adapters wait for udev and are named; then they are pulled out, one after the other.
// Before the mend the status field named the last one long after it had gone, while the console
// said "0 device found"; now it names an adapter only while that adapter still waits.
TEST_F(WindowTest, AdapterHintGoesWhenTheAdapterGoes) {
    PseudoTerminal second;
    sysfs.startUdev();
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    sysfs.addAdapter("ttyUSB1", second.slavePath());
    auto c = startOnTheTestsClock();
    const std::string looking = status(*c).toStdString();
    const auto hint = [&](const std::string& node) {
        return "udev has not set up the adapter " + sysfs.devPath(node).string() +
               " yet; still waiting (see udevadm settle, journalctl -u systemd-udevd)";
    };
    const auto shown = [&] { return status(*c).toStdString(); };
    const auto tooltip = [&] { return widget<QLineEdit>(*c, "textField")->toolTip().toStdString(); };
    clock.advance(ViewController::kSetupPatience + ViewController::kSearchInterval);
    ASSERT_EQ(shown(), hint("ttyUSB1"));

    sysfs.remove("ttyUSB1");
    clock.advance(ViewController::kSearchInterval);
    EXPECT_EQ(shown(), hint("ttyUSB0")) << "the adapter that still waits";
    EXPECT_EQ(tooltip(), hint("ttyUSB0"));

    sysfs.remove("ttyUSB0");
    clock.advance(ViewController::kSearchInterval);
    EXPECT_EQ(shown(), looking);
    EXPECT_EQ(tooltip(), looking);
    EXPECT_TRUE(c->timer->isActive());
}

// With a connected device at the other end of a real line.
class ConnectedWindowTest : public WindowTest {
protected:
    void SetUp() override {
        sysfs.addAdapter("ttyUSB0", pty.slavePath());
        controller = start();
        ASSERT_TRUE(waitOpened(*controller));
        ASSERT_TRUE(device->waitForBytes(1));
    }

    std::unique_ptr<DeviceSimulator> device = std::make_unique<DeviceSimulator>(pty, kReply);
    std::unique_ptr<ViewController> controller;
};

// Standard output is a pipe whose reader stopped (`varnok-loader | less`, or Ctrl+S in the
// terminal) and fills up. Before the mend the console line that found it full blocked the window
// for good: the watchdog of the pipe had to resume the reader. Now the lines that do not fit are
// dropped, the upload goes out, and the count of what was dropped follows once the reader goes on.
TEST_F(ConnectedWindowTest, StoppedStandardOutputHoldsNothingUp) {
    constexpr std::size_t kFillerLines = 20000;  // far beyond what the pipe and the queue hold
    StoppedPipe pipe;
    {
        const StdoutRedirect toPipe(pipe.writeEnd());
        for (std::size_t i = 0; i < kFillerLines; ++i) {
            consoleLine("filler line " + std::to_string(i));
        }
        click(*controller, "downloadButton");
        EXPECT_TRUE(device->waitForBytes(1 + 327));
        EXPECT_TRUE(runEventsUntil([&] { return status(*controller) == kReply; }));
        EXPECT_FALSE(pipe.rescued()) << "the window waited for the reader";
        pipe.resume();
        EXPECT_TRUE(pipe.waitFor(" console lines dropped\n", std::chrono::milliseconds(10000)));
        consoleLine("after the stop");
        EXPECT_TRUE(pipe.waitFor("\nafter the stop\n"));
    }
    const std::string out = pipe.text();
    EXPECT_TRUE(out.starts_with("filler line 0\nfiller line 1\n")) << out.substr(0, 100);
    EXPECT_LT(out.find("filler line 1000\n"), out.find(" console lines dropped\n"));
    // Which lines are dropped depends on when the writer's thread gets to run: even the last
    // may come out, if the queue was taken just before it. The pipe and the queue together
    // hold far less than all of them, though.
    EXPECT_LT(occurrences(out, "filler line "), kFillerLines) << "the pipe was full";
}

struct UploadCase {
    const char* strobe;
    const char* camera;
    const char* descriptor;
};

class Upload : public ConnectedWindowTest, public testing::WithParamInterface<UploadCase> {};

TEST_P(Upload, SendsTheFramedSequenceWithItsPauses) {
    const UploadCase& pair = GetParam();
    choose(*controller, pair.strobe, pair.camera);
    TimedWrites writes;
    click(*controller, "downloadButton");
    EXPECT_EQ(status(*controller), "Loading");
    ASSERT_TRUE(device->waitForBytes(1 + 327));

    const std::string wire = device->received().substr(1);  // after the line feed of the open
    ASSERT_EQ(wire.size(), 327u);
    EXPECT_EQ(wire.substr(0, 2), "2\n");
    EXPECT_EQ(wire.substr(2, 24), pair.descriptor);
    EXPECT_EQ(wire[26], '\n');
    EXPECT_EQ(wire[326], '\n');
    ASSERT_EQ(device->uploads().size(), 1u);
    EXPECT_EQ(device->uploads()[0].record.size(), 299u);

    // The pauses are the program's to keep, from a write's return to the next write: checked
    // there. At the device end the simulator's thread may wake late for the byte before a
    // pause and so see it shorter; those figures are printed, and the benchmark tracks them.
    ASSERT_EQ(writes.calls().size(), 6u);  // "2", LF, descriptor, LF, record, LF
    EXPECT_GE(writes.gapAfter(1), microseconds(9000));
    EXPECT_GE(writes.gapAfter(3), microseconds(8700));
    // Each pause starts once the bytes before it have drained, and also covers their time on
    // the wire (11 bits a byte at 41262 bit/s, the slowest rate the open accepts), for adapters
    // whose drain returns early: "2\n" takes 534 us, the descriptor and its line feed 6665 us.
    ASSERT_EQ(writes.drains().size(), 2u);
    EXPECT_GE(writes.drains()[0].called, writes.calls()[1].returned);
    EXPECT_GE(writes.drains()[1].called, writes.calls()[3].returned);
    EXPECT_GE(writes.gapAfterDrain(0), microseconds(9000 + 534));
    EXPECT_GE(writes.gapAfterDrain(1), microseconds(8700 + 6665));
    const auto arrivals = device->arrivals();
    const auto gap = [&](std::size_t firstByteAfter) {
        return std::chrono::duration_cast<microseconds>(arrivals[1 + firstByteAfter] - arrivals[firstByteAfter]);
    };
    std::fprintf(stderr, "pauses at the device end: %lld us, %lld us\n",
                 static_cast<long long>(gap(2).count()), static_cast<long long>(gap(27).count()));

    ASSERT_TRUE(runEventsUntil([&] { return status(*controller) == kReply; }));
    const std::string text = console.text();
    EXPECT_NE(text.find("Writing data: 2\nWriting data: \\n\nWriting data: " + std::string(pair.descriptor) +
                        "\nWriting data: \\n\nWriting data: \\n\n"),
              std::string::npos)
        << text;
}

INSTANTIATE_TEST_SUITE_P(Pairs, Upload,
                         testing::Values(UploadCase{"IkeliteDs160", "7DMK2", "7DMK2 with IkeliteDs160 "},
                                         UploadCase{"InonZ240/330", "5Ds", "5Ds with InonZ240/330   "}));

TEST_F(ConnectedWindowTest, WorkedExampleRecordOnTheWire) {
    choose(*controller, "IkeliteDs160", "7DMK2");
    click(*controller, "downloadButton");
    ASSERT_TRUE(device->waitForBytes(1 + 327));
    const std::vector<std::uint8_t> record = device->uploads().at(0).record;
    const std::vector<std::uint8_t> head{0x00, 0x37, 0x00, 0x76, 0x00, 0x01, 0x00, 0x50, 0x00, 0xB4,
                                         0x00, 0x82, 0x00, 0x93, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x41, 0x00, 0x43};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), record.begin()));
    EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + 254, record.begin() + 258),
              (std::vector<std::uint8_t>{0x3F, 0x56, 0x4B, 0x0E}));
    EXPECT_TRUE(std::all_of(record.begin() + 258, record.end(), [](auto b) { return b == 0; }));
}

TEST_F(ConnectedWindowTest, InitialiseSendsOneAndTheReplyReplacesTheStatus) {
    click(*controller, "initializationButton");
    ASSERT_TRUE(device->waitForBytes(3));
    EXPECT_EQ(device->received(), "\n1\n");
    ASSERT_TRUE(runEventsUntil([&] { return status(*controller) == kReply; }));
    pty.write("Second reply from device!");
    ASSERT_TRUE(runEventsUntil([&] { return status(*controller) == "Second reply from device!"; }));
}

// The status field shows the device's text as it came, control characters and all; only the
// console, where a terminal would obey them, shows them escaped.
TEST_F(ConnectedWindowTest, ReplyWithControlsReachesTheStatusAsReceived) {
    const std::string coloured = "\x1b[31mRed reply from the device\x1b[0m";
    pty.write(coloured);
    ASSERT_TRUE(runEventsUntil([&] { return status(*controller) == QString::fromStdString(coloured); }));
    EXPECT_NE(console.text().find("Data received:\\x1b[31mRed reply"), std::string::npos) << console.text();
}

TEST_F(ConnectedWindowTest, ChangingASelectionSendsNothing) {
    const QString before = status(*controller);
    widget<QComboBox>(*controller, "selectorA")->setCurrentIndex(1);
    widget<QComboBox>(*controller, "selectorB")->setCurrentIndex(3);
    runEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(device->received(), "\n");
    EXPECT_EQ(status(*controller), before);
}

TEST_F(ConnectedWindowTest, UnplugReportsAndLaterDownloadFailsWithoutWriting) {
    pty.unplug();
    ASSERT_TRUE(runEventsUntil([&] { return console.text().find(" was closed\n") != std::string::npos; }));
    const std::string text = console.text();
    EXPECT_NE(text.find("Serial port (ttyUSB0) encountered error: No such device or address"), std::string::npos);
    EXPECT_NE(text.find("Serial port ttyUSB0 was removed from the system\n"), std::string::npos);
    EXPECT_EQ(status(*controller), "The adapter was removed: plug it in again, then start the program again");

    const std::size_t before = console.text().size();
    click(*controller, "downloadButton");
    EXPECT_EQ(status(*controller), "Upload failed");
    const std::string after = console.text().substr(before);
    EXPECT_EQ(after.find("Writing data"), std::string::npos) << after;
    EXPECT_NE(after.find("Upload failed"), std::string::npos);
    EXPECT_FALSE(controller->timer->isActive()) << "the search does not resume";
}

// Pulled out in the pause after the upload command: the descriptor's write fails, the
// sequence runs to its end, and the status must not claim it is loading.
TEST_F(ConnectedWindowTest, WriteFailingMidUploadShowsUploadFailed) {
    {
        const SeamUnplug unplug(pty, SeamUnplug::Step::bytesWritten, 2);
        click(*controller, "downloadButton");
    }
    EXPECT_EQ(status(*controller), "Upload failed");
    EXPECT_NE(console.text().find("encountered error: Input/output error"), std::string::npos);
}

// The seam stands in for an adapter's driver whose queue of bytes to send stops moving, which
// a pseudo-terminal, keeping no such queue, cannot show.
int stuckQueue(int /*fd*/, int* count) {
    *count = 2;
    return 0;
}

// On the test's clock, which the drain moves on by what it waits: the device is the one of a
// connected window, and the drain's bound runs out without waiting.
TEST_F(WindowTest, DrainThatNeverEndsStopsTheUpload) {
    DeviceSimulator device(pty, kReply);
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    auto c = startOnTheTestsClock();
    ASSERT_TRUE(waitOpened(*c));
    ASSERT_TRUE(device.waitForBytes(1));
    ScopedSystemCalls seam;
    seam->queuedOutput = stuckQueue;
    const std::size_t before = console.text().size();
    const Clock::TimePoint begin = clock.now();
    click(*c, "downloadButton");
    EXPECT_GE(clock.now() - begin, SerialPort::kStallLimit) << "the drain's bound ran out";
    EXPECT_EQ(status(*c), "Upload failed");
    EXPECT_FALSE(device.waitForBytes(1 + 3, std::chrono::milliseconds(100)));
    EXPECT_EQ(device.received(), "\n2\n");
    const std::string after = console.text().substr(before);
    EXPECT_EQ(after, "Writing data: 2\nWriting data: \\n\nSerial port (ttyUSB0) encountered error: "
                     "Connection timed out (errno 110) on " + adapterPath() +
                     "\nUpload failed: the setup did not reach the device\n");
}

// The window connected to a line whose device end has stopped reading and whose buffers are
// full; `filler` is what the device end will read before any byte the window writes next. The
// port's bound runs on the test's clock, which a write moves on by what it waits.
class StalledLineTest : public WindowTest {
protected:
    std::unique_ptr<ViewController> startOnAStalledLine() {
        sysfs.addAdapter("ttyUSB0", pty.slavePath());
        auto c = startOnTheTestsClock();
        EXPECT_TRUE(waitOpened(*c));
        EXPECT_EQ(pty.read(1), "\n");
        filler = pty.fillTowardsDevice();
        return c;
    }

    // How long the clock went on while the window was busy with `action`.
    long long busyMilliseconds(const std::function<void()>& action) {
        const Clock::TimePoint begin = clock.now();
        action();
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - begin).count();
    }

    static constexpr long long kStallLimitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(SerialPort::kStallLimit).count();
    std::size_t filler = 0;
};

// The device end stops reading and the line fills: the first write of the upload finds no
// room, gives up after two seconds, and nothing after it is tried.
TEST_F(StalledLineTest, UploadStopsAtTheFirstFailedWrite) {
    auto c = startOnAStalledLine();
    const std::size_t before = console.text().size();
    EXPECT_EQ(busyMilliseconds([&] { click(*c, "downloadButton"); }), kStallLimitMs)
        << "one write's bound, and no other wait";
    EXPECT_EQ(status(*c), "Upload failed");
    const std::string after = console.text().substr(before);
    EXPECT_EQ(after, "Writing data: 2\nSerial port (ttyUSB0) encountered error: Connection timed out "
                     "(errno 110) on " + adapterPath() + "\nUpload failed: the setup did not reach the device\n");
    EXPECT_EQ(pty.read(filler + 1, std::chrono::milliseconds(500)).size(), filler)
        << "no byte of the upload may follow the write that failed";
}

TEST_F(StalledLineTest, InitialiseWaitsOnce) {
    auto c = startOnAStalledLine();
    const std::size_t before = console.text().size();
    EXPECT_EQ(busyMilliseconds([&] { click(*c, "initializationButton"); }), kStallLimitMs);
    EXPECT_EQ(console.text().substr(before),
              "Writing data: 1\nSerial port (ttyUSB0) encountered error: Connection timed out (errno 110) on " +
                  adapterPath() + "\n");
    EXPECT_EQ(pty.read(filler + 1, std::chrono::milliseconds(500)).size(), filler);
}

// The driver reports the rate its hardware makes, which a pseudo-terminal cannot: the seam
// says what an older table-based bridge says when asked for 42105.
int tableBridgeSpeed(int /*fd*/, unsigned* bitsPerSecond) {
    *bitsPerSecond = 51200;
    return 0;
}

TEST_F(WindowTest, AdapterThatCannotMakeTheRateIsNotClaimedConnected) {
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    std::unique_ptr<ViewController> c;
    {
        ScopedSystemCalls seam;
        seam->readSpeed = tableBridgeSpeed;
        c = start();
    }
    EXPECT_EQ(status(*c), "Connection failed: the adapter runs at 51200 bit/s, not 42105 bit/s");
    EXPECT_NE(console.text().find("Serial port (ttyUSB0) encountered error: the adapter runs at 51200 bit/s, "
                                  "not 42105 bit/s (errno 22) on " + adapterPath() + "\n"),
              std::string::npos)
        << console.text();
    runEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(console.text().find(" was opened"), std::string::npos);
    EXPECT_FALSE(c->serialPortHandler.serialPort->isOpen());
    EXPECT_EQ(pty.drain(), "") << "not even the line feed of an open";
}

class ShortReplyTest : public WindowTest {};

TEST_F(ShortReplyTest, TwentyTwoCharactersLeaveLoadingAndInitialiseDiscardsThem) {
    DeviceSimulator device(pty, "only twenty-two chars.");
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    auto c = start();
    ASSERT_TRUE(waitOpened(*c));
    click(*c, "downloadButton");
    ASSERT_TRUE(runEventsUntil([&] { return c->serialPortHandler.line.size() == 22; }));
    EXPECT_EQ(status(*c), "Loading");

    click(*c, "initializationButton");
    EXPECT_TRUE(c->serialPortHandler.line.isEmpty());
    ASSERT_TRUE(runEventsUntil([&] { return device.initialises() == 1 && c->serialPortHandler.line.size() == 22; }));
    runEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(c->serialPortHandler.line.size(), 22) << "the earlier 22 were discarded";
    EXPECT_EQ(status(*c), "Loading");
}

TEST_F(WindowTest, WithoutDeviceInitialiseChangesNothingAndDownloadFails) {
    auto c = start();
    c->serialPortHandler.line = "left over";
    const QString before = status(*c);
    const std::size_t consoleBefore = console.text().size();
    click(*c, "initializationButton");
    EXPECT_TRUE(c->serialPortHandler.line.isEmpty());
    EXPECT_EQ(status(*c), before);
    EXPECT_EQ(console.text().size(), consoleBefore);

    click(*c, "downloadButton");
    EXPECT_EQ(status(*c), "Upload failed");
    const std::string after = console.text().substr(consoleBefore);
    EXPECT_EQ(after.find("Writing data"), std::string::npos);
    EXPECT_NE(after.find("Upload failed"), std::string::npos);
}

// A lock makes our open fail with EBUSY. The test itself holds it, and the program never
// names itself as the holder.
TEST_F(WindowTest, BusyAdapterIsReportedNotClaimedConnected) {
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    const int holder = lockNode(pty.slavePath());
    ASSERT_GE(holder, 0);
    auto c = start();
    EXPECT_EQ(status(*c), "Connection failed: ttyUSB0 is in use by another program");
    EXPECT_NE(console.text().find("Serial port (ttyUSB0) encountered error: Device or resource busy (errno 16) on " +
                                  adapterPath() + ": ttyUSB0 is in use by another program\n"),
              std::string::npos)
        << console.text();

    const std::size_t before = console.text().size();
    click(*c, "downloadButton");
    EXPECT_EQ(status(*c), "Upload failed");
    EXPECT_EQ(console.text().substr(before).find("Writing data"), std::string::npos);
    EXPECT_EQ(pty.drain(), "") << "nothing of ours may reach a line another program holds";
    ::close(holder);
}

// A line edit puts its cursor at the end of a new text and scrolls there, so a long failure
// showed only its tail. A forked child named like a terminal program holds the adapter.
TEST_F(WindowTest, LongStatusShowsItsStartAndAllOfItInTheTooltip) {
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    const ChildProcess holder("a-long-program", [&] { return lockNode(pty.slavePath()) >= 0; });
    ASSERT_TRUE(holder.ready());
    auto c = start();
    c->view().show();
    auto* field = widget<QLineEdit>(*c, "textField");
    const QString expected = QString("Connection failed: ttyUSB0 is in use by a-long-program (process %1)").arg(holder.pid());
    EXPECT_EQ(field->text(), expected);
    EXPECT_GT(field->fontMetrics().horizontalAdvance(expected), field->width()) << "the text must not fit";
    EXPECT_EQ(field->cursorPosition(), 0);
    EXPECT_EQ(field->toolTip(), expected);

    click(*c, "downloadButton");
    EXPECT_EQ(field->cursorPosition(), 0);
    EXPECT_EQ(field->toolTip(), "Upload failed");
}

// A program's name is its own to choose. Before the mend a holder named with a right-to-left
// override turned "… (process 42)" round in the status field, its tooltip and the console.
TEST_F(WindowTest, HolderNameCannotReorderTheStatus) {
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    const ChildProcess holder("\u202Enimda", [&] { return lockNode(pty.slavePath()) >= 0; });
    ASSERT_TRUE(holder.ready());
    auto c = start();
    const std::string named = "ttyUSB0 is in use by \\u202enimda (process " + std::to_string(holder.pid()) + ")";
    const QString expected = QString::fromStdString("Connection failed: " + named);
    EXPECT_EQ(status(*c), expected);
    EXPECT_EQ(widget<QLineEdit>(*c, "textField")->toolTip(), expected);
    EXPECT_NE(console.text().find(": " + named + "\n"), std::string::npos) << console.text();
}

// Looking for the holder hangs, as on a mount that stopped answering. The window shows the
// plain failure after the look-up's budget (on the test's clock) and answers at once; the
// holder's name replaces the plain failure, in the status and on the console, once the look-up
// ends.
TEST_F(WindowTest, HungExplanationLeavesTheWindowAnsweringAndComesLater) {
    HungDiagnosis hung;
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    const ChildProcess minicom("minicom", [&] { return lockNode(pty.slavePath()) >= 0; });
    ASSERT_TRUE(minicom.ready());
    const Clock::TimePoint begin = clock.now();
    auto c = start(HungDiagnosis::diagnose(), clock);
    EXPECT_EQ(clock.now() - begin, OpenFailureExplainer::kBudget) << "the budget, and no other wait";
    bool answered = false;
    QTimer::singleShot(0, [&] { answered = true; });
    EXPECT_TRUE(runEventsUntil([&] { return answered; }));
    EXPECT_EQ(status(*c), "Connection failed: ttyUSB0 is in use by another program");
    const std::string plainLine = "Serial port (ttyUSB0) encountered error: Device or resource busy (errno 16) on " +
                                  adapterPath() + ": ttyUSB0 is in use by another program\n";
    EXPECT_NE(console.text().find(plainLine), std::string::npos) << console.text();

    hung.release();
    const std::string named = "ttyUSB0 is in use by minicom (process " + std::to_string(minicom.pid()) + ")";
    EXPECT_TRUE(runEventsUntil([&] { return status(*c) == QString::fromStdString("Connection failed: " + named); }))
        << status(*c).toStdString();
    const std::string namedLine = "Serial port (ttyUSB0) encountered error: Device or resource busy (errno 16) on " +
                                  adapterPath() + ": " + named + "\n";
    EXPECT_GT(console.text().find(namedLine), console.text().find(plainLine)) << console.text();
}

// What happens while the plain failure is shown and the look-up of its cause hangs.
struct LateCase {
    const char* name;
    bool download;  // Download is pressed
    bool unplug;    // the adapter goes
    QString status;
};

void PrintTo(const LateCase& c, std::ostream* out) { *out << c.name; }

class LateExplanation : public WindowTest, public testing::WithParamInterface<LateCase> {};

// The look-up has named the holder and stalls before it hands the answer back, as a name
// service that hangs does. Before the mend the explanation replaced whatever the status field
// said by then ("Upload failed"), and explained the failure of an adapter that had gone.
TEST_P(LateExplanation, RefinesOnlyTheFailureItExplains) {
    HungDiagnosis hung;
    sysfs.addAdapter("ttyUSB0", pty.slavePath());
    const ChildProcess minicom("minicom", [&] { return lockNode(pty.slavePath()) >= 0; });
    ASSERT_TRUE(minicom.ready());
    auto c = start(HungDiagnosis::diagnoseThenHang(), clock);
    ASSERT_EQ(status(*c), "Connection failed: ttyUSB0 is in use by another program");
    ASSERT_TRUE(hung.waitUntilDiagnosed());
    if (GetParam().download) {
        click(*c, "downloadButton");
    }
    if (GetParam().unplug) {
        sysfs.remove("ttyUSB0");
    }

    hung.release();
    const std::string namedLine = "Serial port (ttyUSB0) encountered error: Device or resource busy (errno 16) on " +
                                  adapterPath() + ": ttyUSB0 is in use by minicom (process " +
                                  std::to_string(minicom.pid()) + ")\n";
    ASSERT_TRUE(runEventsUntil([&] { return console.text().find(namedLine) != std::string::npos; }))
        << "the console has the explanation: " << console.text();
    EXPECT_EQ(status(*c), GetParam().status);
    EXPECT_EQ(widget<QLineEdit>(*c, "textField")->toolTip(), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Meanwhile, LateExplanation,
    testing::Values(LateCase{"Download", true, false, "Upload failed"},
                    LateCase{"Unplugged", false, true,
                             "The adapter was removed: plug it in again, then start the program again"},
                    LateCase{"DownloadThenUnplugged", true, true, "Upload failed"}),
    [](const auto& info) { return info.param.name; });

TEST_F(WindowTest, VanishedNodeIsReported) {
    sysfs.addSerialTty("ttyUSB0");  // listed, but its node is gone
    auto c = start();
    EXPECT_EQ(status(*c), "Connection failed: No such file or directory");
}

}  // namespace
