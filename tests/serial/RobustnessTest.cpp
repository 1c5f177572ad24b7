// The handler under a flood of text, under noise, and with reads interrupted by signals.

#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <random>
#include <thread>

#include "serial/SerialPortHandler.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FixtureSysfs.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/ScopedSystemCalls.h"
#include "tests/support/StdoutCapture.h"

namespace {

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Text with one- to four-byte characters and CR LF pairs, so chunk edges split characters.
std::string floodText(std::size_t size) {
    const std::string pieces[] = {"VARNOK ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x93\xB7", "\r\n", "42 "};
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) {
        text += pieces[(i * 7 + i / 3) % std::size(pieces)];
    }
    return text;
}

class HandlerOnALine : public testing::Test {
protected:
    HandlerOnALine() {
        sysfs.addAdapter("ttyUSB0", pty.slavePath());
        handler.onOpened = [this] { opened = true; };
        handler.openPort(sysfs.devPath("ttyUSB0").string());
        EXPECT_TRUE(runEventsUntil([&] { return opened; }));
    }

    StdoutCapture console;  // keeps the "Data received:" lines off the test log
    PseudoTerminal pty;
    FixtureSysfs sysfs;
    DeviceRegistry registry{sysfs.roots()};
    SerialPortHandler handler{registry};
    bool opened = false;
};

// 10 MB from the device in chunks of every size from 1 byte to 4 KiB. Each reply is compared
// with the expected text as it comes, so that nothing is kept but the position. Memory is the
// process's peak resident size (getrusage) before and after; a timer on the event loop shows
// the window would still answer.
TEST_F(HandlerOnALine, FloodArrivesWholeInOrderWithBoundedMemory) {
    const std::string sent = floodText(10 * 1000 * 1000);
    const QString expected = QString::fromUtf8(sent);
    qsizetype position = 0;
    bool inOrder = true;
    handler.onDataReceived = [&](const QString& reply) {
        inOrder = inOrder && reply.size() >= 1 && QStringView(expected).mid(position, reply.size()) == reply;
        position += reply.size();
    };
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);

    const long before = peakResidentKiB();
    std::thread device([&] {
        std::size_t offset = 0;
        for (std::size_t size = 1; offset < sent.size(); size = size % 4096 + 1) {
            const std::size_t n = std::min(size, sent.size() - offset);
            pty.write(std::string_view(sent).substr(offset, n));
            offset += n;
        }
    });
    const bool all = runEventsUntil([&] { return position + handler.line.size() == expected.size(); },
                                    std::chrono::seconds(120));
    device.join();
    const long after = peakResidentKiB();

    EXPECT_TRUE(all) << position << " of " << expected.size();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(QStringView(expected).mid(position), handler.line);
    EXPECT_GT(ticks, 0);
    std::fprintf(stderr, "flood: %zu bytes, peak RSS %ld KiB before, %ld KiB after (+%ld KiB), %d timer ticks\n",
                 sent.size(), before, after, after - before, ticks);
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed blocks in quarantine on purpose, so only the plain build
    // can tell whether the flood was held.
    EXPECT_LT(after - before, 64 * 1024) << "the flood must not be held in memory";
#endif
}

// Random bytes, NULs and invalid sequences, straight into the handler's receiving entry point.
TEST(ReplyAssemblyNoise, BecomesTextWithReplacementsNeverLost) {
    DeviceRegistry registry;
    SerialPortHandler handler(registry);
    SerialPort port("/dev/null", "noise", {1, 3});
    StdoutCapture console;
    std::mt19937 random(20261212);
    QString delivered;
    handler.onDataReceived = [&](const QString& reply) {
        EXPECT_GE(reply.size(), 1);
        delivered += reply;
    };
    QByteArray all;
    for (int i = 0; i < 2000; ++i) {
        QByteArray chunk(static_cast<qsizetype>(random() % 64 + 1), '\0');
        for (auto& byte : chunk) {
            byte = static_cast<char>(random() % 4 == 0 ? 0 : random());
        }
        all += chunk;
        handler.portDidReceiveData(port, chunk);
    }
    // What a decoder left waiting at the end is the only part not yet in the text.
    QStringDecoder reference(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString whole = reference.decode(all);
    EXPECT_EQ(delivered + handler.line, whole);
    EXPECT_TRUE(whole.contains(QChar(QChar::ReplacementCharacter)));
}

// The seam stands in for the kernel: every other read is interrupted (EINTR) before it reads.
struct InterruptingReads {
    static inline int calls = 0;
    static ssize_t read(int fd, void* buffer, std::size_t size) {
        if (++calls % 2 == 1) {
            errno = EINTR;
            return -1;
        }
        return ::read(fd, buffer, size);
    }
};

TEST_F(HandlerOnALine, InterruptedReadsLoseNothingAndAreNoUnplug) {
    std::vector<QString> replies;
    handler.onDataReceived = [&](const QString& reply) { replies.push_back(reply); };
    bool arrived = false;
    {
        ScopedSystemCalls seam;
        seam->read = InterruptingReads::read;
        pty.write("Interrupted, yet whole: 1234567890");
        arrived = runEventsUntil([&] { return !replies.empty(); });
    }
    ASSERT_TRUE(arrived);
    EXPECT_EQ(replies.front(), "Interrupted, yet whole: 1234567890");
    EXPECT_GT(InterruptingReads::calls, 1);
    EXPECT_NE(handler.serialPort, nullptr);
    EXPECT_TRUE(handler.serialPort->isOpen());
}

}  // namespace
