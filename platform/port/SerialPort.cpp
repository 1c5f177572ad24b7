/*
 * Holds the port's settings and passes its errors to the receiver. Each setter stores its value
 * and then calls applyLineSettings, which does nothing while the port is closed, so the value
 * waits for the next open.
 */
#include "platform/port/SerialPort.h"

SerialPort::SerialPort(std::string path, std::string name, DeviceNumbers numbers, Clock& clock)
    : path_(std::move(path)), name_(std::move(name)), numbers_(numbers), clock_(clock) {}

SerialPort::~SerialPort() {
    // The events are cleared first, so a port being destroyed sends its receiver no closed or
    // error event from close.
    events_ = {};
    close();
}

void SerialPort::setBaudRate(unsigned bitsPerSecond) {
    bitsPerSecond_ = bitsPerSecond;
    applyLineSettings();
}

void SerialPort::setAllowsNonStandardBaudRates(bool allowed) {
    allowsNonStandardBaudRates_ = allowed;
    applyLineSettings();
}

void SerialPort::setParity(Parity parity) {
    parity_ = parity;
    applyLineSettings();
}

void SerialPort::setEvents(SerialPortEvents events) { events_ = std::move(events); }

void SerialPort::setOpenFailureHooks(OpenFailureHooks hooks) {
    openFailureHooks_ = std::move(hooks);
}

SerialError SerialPort::raise(int errorNumber) {
    return raise(SerialError::fromErrno(errorNumber, path_));
}

// Every failure passes through here, so the error event and the returned error are the same.
SerialError SerialPort::raise(SerialError error) {
    if (events_.error) {
        events_.error(*this, error);
    }
    return error;
}
