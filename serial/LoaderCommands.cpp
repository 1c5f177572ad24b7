#include "serial/LoaderCommands.h"

#include <thread>

namespace {

// 8E1 framing: a start bit, 8 data bits, the parity bit and a stop bit.
constexpr std::uint64_t kBitsPerByte = 11;

// Sleeps to a deadline, so that a sleep interrupted by a signal neither ends early nor
// stretches the pause by the time already slept.
void pauseFor(std::chrono::microseconds pause) {
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + pause);
}

// The device needs each pause as silence on the line. A write returns once the driver has
// the bytes, and on some adapters (ch341, pl2303, cdc-acm) the drain returns once the adapter
// has them, not once it has sent them; so the pause also covers the time that the bytes
// written since the last pause take on the wire.
bool pauseOnTheWire(SerialPort& port, std::size_t bytesSincePause,
                    std::chrono::microseconds pause) {
    if (!port.drain()) {
        return false;
    }
    pauseFor(pause + wireTime(bytesSincePause));
    return true;
}

}  // namespace

// An adapter may run anywhere in the band the open accepts, and some drivers report the rate
// asked for rather than the chip's (ch341 runs at 41958 for 42105), so the time is sized at
// the band's slow end, rounded down, and the microseconds rounded up: never short.
std::chrono::microseconds wireTime(std::size_t bytes) {
    constexpr std::uint64_t rate = std::uint64_t{SerialPortHandler::kBitsPerSecond} *
                                   (100 - SerialPort::kSpeedTolerancePercent) / 100;
    return std::chrono::microseconds((bytes * kBitsPerByte * 1'000'000 + rate - 1) / rate);
}

void sendInitialise(SerialPortHandler& handler) {
    handler.line.clear();
    if (!handler.serialPort) {
        return;
    }
    // A line feed after a command that did not get out would only cost the stalled line's
    // wait a second time.
    SerialPort& port = *handler.serialPort;
    if (handler.sendText(port, kInitialiseCommand)) {
        handler.sendText(port, handler.lineFeedChar);
    }
}

// Stops at the first write that fails: what would follow reaches a device that has already
// missed part of the sequence.
bool sendUpload(SerialPortHandler& handler, SerialPort& port, std::string_view descriptor,
                std::span<const std::uint8_t> record) {
    const std::string& lineFeed = handler.lineFeedChar;
    return handler.sendText(port, kUploadCommand) && handler.sendText(port, lineFeed) &&
           pauseOnTheWire(port, kUploadCommand.size() + lineFeed.size(),
                          kPauseAfterUploadCommand) &&
           handler.sendText(port, descriptor) && handler.sendText(port, lineFeed) &&
           pauseOnTheWire(port, descriptor.size() + lineFeed.size(), kPauseAfterDescriptor) &&
           handler.sendBytes(port, record) && handler.sendText(port, lineFeed);
}
