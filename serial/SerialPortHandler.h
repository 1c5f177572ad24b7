#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/diagnosis/OpenFailure.h"
#include "platform/diagnosis/OpenFailureExplainer.h"
#include "platform/port/SerialPort.h"
#include "platform/registry/DeviceRegistry.h"
#include "serial/GraphemeTally.h"
#include "serial/Utf8Stream.h"

// The program's one connection to the device: opens the adapter with the device's line
// settings, writes commands and blocks, reports the port's events on the console, and
// gathers the device's text into replies of at least kReplyLength characters.
class SerialPortHandler {
public:
    static constexpr unsigned kBitsPerSecond = 42105;
    static constexpr qsizetype kReplyLength = 23;
    // Text that never completes kReplyLength characters (one letter and combining marks
    // without end) is handed on as it stands once it is this long, in UTF-8 bytes.
    static constexpr std::size_t kLongestPartialReply = std::size_t{64} * 1024;

    // `diagnose` looks for the cause of a failed open, and the port's bounds run on `clock`;
    // only tests hand in others.
    explicit SerialPortHandler(DeviceRegistry& registry,
                               OpenFailureExplainer::Diagnose diagnose = diagnoseOpenFailure,
                               Clock& clock = steadyClock());
    SerialPortHandler(const SerialPortHandler&) = delete;
    SerialPortHandler& operator=(const SerialPortHandler&) = delete;
    ~SerialPortHandler();

    const std::string lineFeedChar = "\n";
    // Held from openPort, opened or not, until the device is removed from the system.
    std::unique_ptr<SerialPort> serialPort;
    std::function<void()> onOpened = [] {};
    std::function<void()> onClosed = [] {};
    // The device has gone from the system; its port is dropped and the console says so first.
    std::function<void()> onRemoved = [] {};
    std::function<void(const QString&)> onDataReceived = [](const QString&) {};
    // The port could not be made or opened; the error has gone to the console already. Called
    // again when the cause of the failure is found out later.
    std::function<void(const SerialError&)> onOpenFailed = [](const SerialError&) {};
    // The characters received since the last reply.
    QString line;

    void openPort(const std::string& path);
    // The UTF-8 bytes of the text, after a console line; false if they did not all go out.
    bool sendText(SerialPort& port, std::string_view text);
    // The bytes unchanged, with no console line; false if they did not all go out.
    bool sendBytes(SerialPort& port, std::span<const std::uint8_t> bytes);

    // The port's events.
    void portWasOpened(SerialPort& port);
    void portDidReceiveData(SerialPort& port, QByteArrayView chunk);
    void portDidEncounterError(SerialPort& port, const SerialError& error);
    void portDidExplainOpenFailure(SerialPort& port, const SerialError& error);
    void portHasNoModemLines(SerialPort& port);
    void portWasRemovedFromSystem(SerialPort& port);
    void portWasClosed(SerialPort& port);

private:
    DeviceRegistry& registry_;
    OpenFailureExplainer::Diagnose diagnose_;
    Clock& clock_;
    // A character split between two reads is joined, not lost.
    Utf8Stream decoder_;
    GraphemeTally lineTally_;
    std::size_t lineBytes_ = 0;
    // A removed port still closes and reports that; it lives until the next one goes.
    std::unique_ptr<SerialPort> removedPort_;
};
