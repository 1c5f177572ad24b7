#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QSocketNotifier>

#include <termios.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "DeviceRegistry.h"
#include "LineSettings.h"
#include "SerialError.h"

class SerialPort;

// Everything the port reports reaches its receiver on the thread that runs the Qt event loop,
// never in the middle of another call on that thread, except errors of the receiver's own
// open and write calls, which come inside those calls.
struct SerialPortEvents {
    std::function<void(SerialPort&)> opened;
    std::function<void(SerialPort&, QByteArrayView)> received;
    std::function<void(SerialPort&, const SerialError&)> error;
    std::function<void(SerialPort&)> removed;
    std::function<void(SerialPort&)> closed;
};

// One serial device, opened for exclusive use with its line settings. Reads arrive as events;
// writes block until the system has taken every byte.
class SerialPort {
public:
    // A port only for a path the registry lists as a serial device's callout or dial-in path.
    static std::unique_ptr<SerialPort> make(DeviceRegistry& registry, const std::string& path);

    SerialPort(std::string path, std::string name);
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }
    // The device's tty name, for messages.
    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }

    // Held until the port opens; applied at once to an open port.
    void setBaudRate(unsigned bitsPerSecond);
    void setAllowsNonStandardBaudRates(bool allowed);
    void setParity(Parity parity);
    void setEvents(SerialPortEvents events);

    // The failure that kept the port closed, also raised as an error event; none on success
    // or when the port was already open. The opened event follows later, from the event loop.
    std::optional<SerialError> open();
    // False when the port is not open or a write failed (then raised as an error event, and
    // the rest of the block is dropped).
    bool sendData(std::span<const std::uint8_t> bytes);
    void close();

private:
    void applyLineSettings();
    void deliverOpened();
    void readAvailable();
    void handleRemoval();
    SerialError raise(int errorNumber);
    SerialError raise(SerialError error);

    std::string path_;
    std::string name_;
    unsigned bitsPerSecond_ = 9600;
    bool allowsNonStandardBaudRates_ = false;
    Parity parity_ = Parity::none;
    SerialPortEvents events_;

    int fd_ = -1;
    termios savedSettings_{};
    std::unique_ptr<QSocketNotifier> readNotifier_;
    // Owns the queued deliveries, so none of them outlives the port.
    QObject deliveries_;
};
