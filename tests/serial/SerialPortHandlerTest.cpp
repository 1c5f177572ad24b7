#include "serial/SerialPortHandler.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/EventLoop.h"
#include "tests/support/FixtureSysfs.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/StdoutCapture.h"

namespace {

class HandlerTest : public testing::Test {
protected:
    HandlerTest() {
        sysfs.addAdapter("ttyUSB0", pty.slavePath());
        handler.onDataReceived = [this](const QString& reply) { replies.push_back(reply); };
        handler.onOpened = [this] { ++opened; };
        handler.onClosed = [this] { ++closed; };
        handler.onOpenFailed = [this](const SerialError& error) {
            openFailures.push_back(error.kind);
        };
    }

    void connect() {
        handler.openPort(path());
        ASSERT_TRUE(runEventsUntil([&] { return opened == 1; }));
    }

    // The device sends each chunk in its own write, and the handler has read it before the next.
    void deviceSends(const std::vector<std::string>& chunks) {
        for (const auto& chunk : chunks) {
            const std::size_t before = console.text().size();
            pty.write(chunk);
            ASSERT_TRUE(runEventsUntil([&] { return console.text().size() > before; }));
        }
    }

    std::string path() const { return sysfs.devPath("ttyUSB0").string(); }

    StdoutCapture console;
    PseudoTerminal pty;
    FixtureSysfs sysfs;
    DeviceRegistry registry{sysfs.roots()};
    SerialPortHandler handler{registry};
    std::vector<QString> replies;
    std::vector<SerialErrorKind> openFailures;
    int opened = 0;
    int closed = 0;
};

TEST_F(HandlerTest, OpenWritesOneLineFeedAndSaysSo) {
    connect();
    EXPECT_EQ(pty.read(1), "\n");
    EXPECT_EQ(pty.drain(), "") << "exactly one byte on open";
    // A pseudo-terminal has no modem lines, as some adapters' drivers have none: said once,
    // and no error (it was "encountered error: Inappropriate ioctl for device" before).
    EXPECT_EQ(console.text(),
              "Serial port ttyUSB0 has no modem lines (RTS, DTR); it is used without them\n"
              "Serial port ttyUSB0 was opened\nWriting data: \\n\n");
    EXPECT_TRUE(openFailures.empty());
}

TEST_F(HandlerTest, SendTextWritesUtf8AfterItsConsoleLine) {
    connect();
    pty.drain();
    EXPECT_TRUE(handler.sendText(*handler.serialPort, "2"));
    EXPECT_TRUE(handler.sendText(*handler.serialPort, handler.lineFeedChar));
    const std::uint8_t raw[] = {0x00, 0x0A, 0xFF};
    EXPECT_TRUE(handler.sendBytes(*handler.serialPort, raw));
    EXPECT_EQ(pty.read(5), std::string("2\n\0\n\xFF", 5));
    EXPECT_TRUE(console.text().ends_with("Writing data: 2\nWriting data: \\n\n"));
}

struct AssemblyCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<QString> replies;
    QString left;
};

class ReplyAssembly : public HandlerTest, public testing::WithParamInterface<AssemblyCase> {};

TEST_P(ReplyAssembly, DeliversOnceTwentyThreeCharactersAreIn) {
    connect();
    deviceSends(GetParam().chunks);
    EXPECT_EQ(replies, GetParam().replies);
    EXPECT_EQ(handler.line, GetParam().left);
}

const std::string k10 = "0123456789";
const std::string k22 = "Device ready, waiting.";
const QString e = QString::fromUtf8("\xC3\xA9");  // é, two bytes in UTF-8

INSTANTIATE_TEST_SUITE_P(
    Chunks, ReplyAssembly,
    testing::Values(
        AssemblyCase{"TwentyThreeAtOnce", {k22 + "!"}, {QString::fromStdString(k22 + "!")}, ""},
        AssemblyCase{"TwentyTwoWait", {k22}, {}, QString::fromStdString(k22)},
        AssemblyCase{"TenTenTen", {k10, k10, k10}, {QString::fromStdString(k10 + k10 + k10)}, ""},
        AssemblyCase{"FortyInOne", {k10 + k10 + k10 + k10}, {QString::fromStdString(k10 + k10 + k10 + k10)}, ""},
        AssemblyCase{"NothingCarriesOver", {k22 + "!", "next"}, {QString::fromStdString(k22 + "!")}, "next"},
        // 21 characters and CR LF: 22 user-perceived characters, so still waiting.
        AssemblyCase{"CrLfCountsAsOne", {"Upload OK, checksum 0\r\n"}, {}, "Upload OK, checksum 0\r\n"},
        AssemblyCase{"CrLfThenOneMore", {"Upload OK, checksum 0\r\n", "!"}, {"Upload OK, checksum 0\r\n!"}, ""},
        // The pair is one character even when a read ends between its two halves.
        AssemblyCase{"CrLfSplitAcrossChunks", {"Upload OK, checksum 0\r", "\n"}, {}, "Upload OK, checksum 0\r\n"},
        AssemblyCase{"CrLfSplitThenOneMore", {"Upload OK, checksum 0\r", "\n", "!"}, {"Upload OK, checksum 0\r\n!"}, ""},
        // A combining mark in a later read joins the last character of the earlier one.
        AssemblyCase{"MarkJoinsEarlierCharacter", {k22, "\xCC\x81"}, {}, QString::fromStdString(k22) + QChar(0x0301)},
        AssemblyCase{"MarkJoinsThenOneMore", {k22, "\xCC\x81", "!"}, {QString::fromStdString(k22) + QChar(0x0301) + "!"}, ""},
        // A character split between two reads is joined, not dropped.
        AssemblyCase{"SplitCharacterJoined", {"Caf\xC3", "\xA9 ", k10 + k10}, {"Caf" + e + " " + QString::fromStdString(k10 + k10)}, ""},
        // Bytes that can never be UTF-8 become U+FFFD, one each, and count.
        AssemblyCase{"InvalidBytesReplaced", {"\xFF\xFE" + k10 + k10 + "!"}, {QString(2, QChar(0xFFFD)) + QString::fromStdString(k10 + k10 + "!")}, ""},
        AssemblyCase{"NulIsACharacter", {std::string(23, '\0')}, {QString(23, QChar(0))}, ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(HandlerTest, ConsoleShowsEachChunkAsDecoded) {
    connect();
    deviceSends({"Caf\xC3", "\xA9!"});
    const std::string text = console.text();
    EXPECT_NE(text.find("Data received:Caf\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Data received:\xC3\xA9!\n"), std::string::npos) << text;
}

// "a" and combining marks without end is one character: it never makes a reply of 23. Once
// the line holds more than 64 KiB it is handed on as it stands, every mark of it.
TEST_F(HandlerTest, EndlessCharacterIsHandedOnWholeAtItsLimit) {
    connect();
    std::string block;
    for (int i = 0; i < 2048; ++i) {
        block += "\xCC\x81";  // U+0301, two bytes
    }
    std::string all = "a";
    deviceSends({"a"});
    while (replies.empty() && all.size() < 2 * SerialPortHandler::kLongestPartialReply) {
        all += block;
        deviceSends({block});
    }
    ASSERT_EQ(replies.size(), 1U);
    // The reply may go out before the port has read all of the last block.
    const QString sent = QString::fromStdString(all);
    EXPECT_TRUE(runEventsUntil([&] { return replies[0].size() + handler.line.size() >= sent.size(); }));
    const std::size_t replyBytes = replies[0].toUtf8().size();
    EXPECT_GT(replyBytes, SerialPortHandler::kLongestPartialReply);
    EXPECT_LE(replyBytes, SerialPortHandler::kLongestPartialReply + block.size());
    EXPECT_EQ(replies[0] + handler.line, sent) << "nothing lost";
}

// The console must not pass the device's control characters to the terminal, which would obey
// them; the reply, which goes to the status field, keeps them.
TEST_F(HandlerTest, ConsoleEscapesControlsTheReplyKeepsThem) {
    connect();
    const std::string retitle = "\x1b]0;owned\x07";
    deviceSends({retitle + k22});
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_EQ(replies[0], QString::fromStdString(retitle + k22));
    const std::string text = console.text();
    EXPECT_NE(text.find("Data received:\\x1b]0;owned\\x07" + k22 + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

// A device that sends a line break and words of the program's own must not forge a console
// line: each chunk is one "Data received:" line, its breaks shown as escapes. The reply keeps
// them as they came.
TEST_F(HandlerTest, DeviceTextStaysOnItsOwnConsoleLine) {
    connect();
    const std::string forged = "\nSerial port ttyUSB0 was removed from the system\r\n";
    deviceSends({forged});
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_EQ(replies[0], QString::fromStdString(forged));
    const std::string text = console.text();
    EXPECT_NE(text.find("\nData received:\\nSerial port ttyUSB0 was removed from the system\\r\\n\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("\nSerial port ttyUSB0 was removed"), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
}

TEST_F(HandlerTest, UnplugDropsThePortAndSaysSo) {
    connect();
    std::string consoleAtRemoval;
    handler.onRemoved = [&] { consoleAtRemoval = console.text(); };
    pty.unplug();
    ASSERT_TRUE(runEventsUntil([&] { return closed == 1; }));
    EXPECT_EQ(handler.serialPort, nullptr);
    const std::string text = console.text();
    const auto error = text.find("Serial port (ttyUSB0) encountered error: No such device or address (errno 6) on " + path() + "\n");
    const auto removed = text.find("Serial port ttyUSB0 was removed from the system\n");
    const auto closedLine = text.find("Serial port ttyUSB0 was closed\n");
    ASSERT_NE(error, std::string::npos) << text;
    EXPECT_LT(error, removed);
    EXPECT_LT(removed, closedLine);
    EXPECT_NE(closedLine, std::string::npos);
    EXPECT_TRUE(consoleAtRemoval.ends_with("Serial port ttyUSB0 was removed from the system\n"))
        << "told of the removal right after its console line: " << consoleAtRemoval;
    runEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(handler.serialPort, nullptr) << "a closed event must not bring the port back";
    EXPECT_EQ(closed, 1);
}

TEST_F(HandlerTest, FailedOpenKeepsThePortAndPutsNothingOnTheWire) {
    std::filesystem::remove(sysfs.devPath("ttyUSB0"));
    handler.openPort(path());
    ASSERT_NE(handler.serialPort, nullptr);
    EXPECT_FALSE(handler.serialPort->isOpen());
    EXPECT_EQ(openFailures, std::vector<SerialErrorKind>{SerialErrorKind::noDevice});
    EXPECT_FALSE(handler.sendText(*handler.serialPort, "1"));
    runEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(opened, 0);
}

TEST_F(HandlerTest, PathOutsideTheRegistryIsNoPort) {
    handler.openPort(pty.slavePath());
    EXPECT_EQ(handler.serialPort, nullptr);
    EXPECT_EQ(openFailures, std::vector<SerialErrorKind>{SerialErrorKind::noDevice});
    EXPECT_NE(console.text().find("encountered error: No such file or directory"), std::string::npos);
    EXPECT_EQ(pty.drain(), "");
}

}  // namespace
