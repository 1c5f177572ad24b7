/*
 * Makes the adapter's port through makeDiagnosedPort, sets the device's line settings and routes
 * each port event to a handler method, which logs it on the console and passes it to the owner's
 * callback. Received bytes are decoded as UTF-8 into `line`, and a GraphemeTally decides when the
 * line holds a whole reply. The reply is then handed to onDataReceived and `line` is emptied. A
 * removed port moves to removedPort_, so its later close event still reaches a live object.
 */
#include "serial/SerialPortHandler.h"

#include "serial/Console.h"
#include "serial/DiagnosedPort.h"

namespace {

std::string portLine(const SerialPort& port, std::string_view event) {
    return "Serial port " + port.name() + std::string(event);
}

void errorLine(std::string_view portName, const SerialError& error) {
    consoleLine("Serial port (" + std::string(portName) + ") encountered error: " + error.text());
}

}  // namespace

SerialPortHandler::SerialPortHandler(DeviceRegistry& registry,
                                     OpenFailureExplainer::Diagnose diagnose, Clock& clock)
    : registry_(registry), diagnose_(std::move(diagnose)), clock_(clock) {}

SerialPortHandler::~SerialPortHandler() = default;

void SerialPortHandler::openPort(const std::string& path) {
    // A partial character left over from the last port must not join the first bytes of the new
    // one.
    decoder_.reset();
    serialPort = makeDiagnosedPort(registry_, path, diagnose_, clock_);
    if (!serialPort) {
        const SerialError error = SerialError::of(SerialErrorKind::noDevice, path);
        errorLine(path, error);
        onOpenFailed(error);
        return;
    }
    serialPort->setBaudRate(kBitsPerSecond);
    serialPort->setAllowsNonStandardBaudRates(true);
    serialPort->setParity(Parity::even);
    // The handlers are in place before open is asked, so every event the port raises from then on
    // reaches this object.
    serialPort->setEvents({
        .opened = [this](SerialPort& port) { portWasOpened(port); },
        .received = [this](SerialPort& port, QByteArrayView chunk) { portDidReceiveData(port, chunk); },
        .error = [this](SerialPort& port, const SerialError& error) { portDidEncounterError(port, error); },
        .removed = [this](SerialPort& port) { portWasRemovedFromSystem(port); },
        .closed = [this](SerialPort& port) { portWasClosed(port); },
        .explained = [this](SerialPort& port, const SerialError& error) { portDidExplainOpenFailure(port, error); },
        .noModemLines = [this](SerialPort& port) { portHasNoModemLines(port); },
    });
    // A failure found at once is reported here; a cause found later arrives through the explained
    // event and calls onOpenFailed a second time.
    if (const auto failure = serialPort->open()) {
        onOpenFailed(*failure);
    }
}

bool SerialPortHandler::sendText(SerialPort& port, std::string_view text) {
    deviceTextLine("Writing data: ", text);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return port.sendData({bytes, text.size()});
}

bool SerialPortHandler::sendBytes(SerialPort& port, std::span<const std::uint8_t> bytes) {
    return port.sendData(bytes);
}

void SerialPortHandler::portWasOpened(SerialPort& port) {
    consoleLine(portLine(port, " was opened"));
    sendText(port, lineFeedChar);
    onOpened();
}

void SerialPortHandler::portDidReceiveData(SerialPort& /*port*/, QByteArrayView chunk) {
    const QString text = decoder_.decode(chunk);
    const std::string utf8 = text.toStdString();
    deviceTextLine("Data received:", utf8);
    if (line.size() != lineTally_.seen()) {  // emptied since: by a delivery, or by the owner
        lineTally_.reset();
        lineBytes_ = 0;
    }
    // Bytes are counted beside characters, so text that never completes a reply is still handed on
    // once it passes kLongestPartialReply.
    line += text;
    lineBytes_ += utf8.size();
    // Qt's count of the whole line, which a reply promises, decides: how the reads cut the
    // text must not matter.
    if (lineTally_.reaches(line, kReplyLength) || lineBytes_ > kLongestPartialReply) {
        onDataReceived(std::exchange(line, QString()));
    }
}

void SerialPortHandler::portDidEncounterError(SerialPort& port, const SerialError& error) {
    errorLine(port.name(), error);
}

// The console and the owner heard of the plain failure already; the explanation replaces it.
void SerialPortHandler::portDidExplainOpenFailure(SerialPort& port, const SerialError& error) {
    errorLine(port.name(), error);
    onOpenFailed(error);
}

void SerialPortHandler::portHasNoModemLines(SerialPort& port) {
    consoleLine(portLine(port, " has no modem lines (RTS, DTR); it is used without them"));
}

void SerialPortHandler::portWasRemovedFromSystem(SerialPort& port) {
    // Assigning to removedPort_ destroys the port that was removed before.
    if (serialPort.get() == &port) {
        removedPort_ = std::move(serialPort);
    }
    consoleLine(portLine(port, " was removed from the system"));
    onRemoved();
}

void SerialPortHandler::portWasClosed(SerialPort& port) {
    consoleLine(portLine(port, " was closed"));
    onClosed();
}
