#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QSocketNotifier>

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/device/DeviceNumbers.h"
#include "platform/error/SerialError.h"
#include "platform/port/LineSettings.h"
#include "platform/time/Clock.h"

class SerialPort;

// Everything the port reports reaches its receiver on the thread that runs the Qt event loop,
// never in the middle of another call on that thread, except errors of the receiver's own
// open and write calls, and the lack of modem lines, which come inside those calls.
struct SerialPortEvents {
    std::function<void(SerialPort&)> opened;
    std::function<void(SerialPort&, QByteArrayView)> received;
    std::function<void(SerialPort&, const SerialError&)> error;
    std::function<void(SerialPort&)> removed;
    std::function<void(SerialPort&)> closed;
    // Why an open failed, found out after open() had returned the plain failure.
    std::function<void(SerialPort&, const SerialError&)> explained;
    // The opened line has no modem lines (RTS, DTR) that its driver can set.
    std::function<void(SerialPort&)> noModemLines;
};

// What the port cannot find out itself about a failed open, handed in by whoever makes it.
// Without them the port refuses no line for a lock file and explains no failure.
struct OpenFailureHooks {
    // The refusal of a line that a lock file gives to another program; none when none does.
    std::function<std::optional<SerialError>(const std::string& path, const std::string& ttyName)>
        refuseLockFileHeld;
    // The failure with what is known of its cause by now; `late` gets a cause found out later,
    // from the event loop, unless the hooks have gone by then.
    std::function<SerialError(const SerialError& failure, const std::string& ttyName,
                              std::function<void(const SerialError&)> late)>
        explain;
};

// One serial device, opened for exclusive use with its line settings. Reads arrive as events;
// writes wait until the system has taken every byte, but never longer than kStallLimit
// without the line taking one.
class SerialPort {
public:
    // Far beyond any working adapter: a whole upload takes 85 ms on the wire.
    static constexpr std::chrono::seconds kStallLimit{2};
    // A UART still reads characters sent this far off its own rate.
    static constexpr unsigned kSpeedTolerancePercent = 2;

    // Opens `path` only while it leads to the character device `numbers`. The bounds of a
    // write and a drain run on `clock`.
    SerialPort(std::string path, std::string name, DeviceNumbers numbers,
               Clock& clock = steadyClock());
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
    void setOpenFailureHooks(OpenFailureHooks hooks);

    // The failure that kept the port closed, also raised as an error event; none on success
    // or when the port was already open. A line that a valid lock file gives to another
    // program (as the hooks tell), or that another holder made exclusive, is busy. A driver
    // that runs the line more than kSpeedTolerancePercent off the rate asked for fails the
    // open. Input that arrived before the open is discarded. The opened event follows later,
    // from the event loop.
    std::optional<SerialError> open();
    // False when the port is not open or a write failed (then raised as an error event, and
    // the rest of the block is dropped). A line that takes no byte for kStallLimit fails the
    // write as stalled.
    bool sendData(std::span<const std::uint8_t> bytes);
    // Waits until the bytes written so far have left the driver; the same bound and errors
    // as a write.
    bool drain();
    void close();

private:
    [[nodiscard]] bool heldExclusivelyByAnother(int fd) const;
    SerialError explainFailure(const SerialError& failure);
    void applyLineSettings();
    [[nodiscard]] std::optional<SerialError> speedMismatch() const;
    [[nodiscard]] std::optional<SerialError> waitUntilWritable(
        Clock::TimePoint deadline) const;
    [[nodiscard]] std::optional<SerialError> waitUntilSent() const;
    void release(const termios& restored);
    void deliverOpened();
    void readAvailable();
    void handleRemoval();
    // A system call's failure, with the errno it returned.
    SerialError raise(int errorNumber);
    SerialError raise(SerialError error);

    std::string path_;
    std::string name_;
    DeviceNumbers numbers_;
    Clock& clock_;
    unsigned bitsPerSecond_ = 9600;
    bool allowsNonStandardBaudRates_ = false;
    Parity parity_ = Parity::none;
    SerialPortEvents events_;

    int fd_ = -1;
    termios savedSettings_{};
    std::unique_ptr<QSocketNotifier> readNotifier_;
    // Owns the queued deliveries, so none of them outlives the port.
    QObject deliveries_;
    // Last, so that they go first, and with them any late explanation for this port.
    OpenFailureHooks openFailureHooks_;
};
