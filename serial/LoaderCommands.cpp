#include "LoaderCommands.h"

#include <thread>

namespace {

// Sleeps to a deadline, so that a sleep interrupted by a signal neither ends early nor
// stretches the pause by the time already slept.
void pauseFor(std::chrono::microseconds pause) {
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + pause);
}

}  // namespace

void sendInitialise(SerialPortHandler& handler) {
    handler.line.clear();
    if (!handler.serialPort) {
        return;
    }
    SerialPort& port = *handler.serialPort;
    handler.sendText(port, kInitialiseCommand);
    handler.sendText(port, handler.lineFeedChar);
}

bool sendUpload(SerialPortHandler& handler, SerialPort& port, std::string_view descriptor,
                std::span<const std::uint8_t> record) {
    bool allSent = handler.sendText(port, kUploadCommand);
    allSent &= handler.sendText(port, handler.lineFeedChar);
    pauseFor(kPauseAfterUploadCommand);
    allSent &= handler.sendText(port, descriptor);
    allSent &= handler.sendText(port, handler.lineFeedChar);
    pauseFor(kPauseAfterDescriptor);
    allSent &= handler.sendBytes(port, record);
    allSent &= handler.sendText(port, handler.lineFeedChar);
    return allSent;
}
