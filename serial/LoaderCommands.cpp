#include "LoaderCommands.h"

#include <cerrno>
#include <ctime>

namespace {

// Sleeps to an absolute deadline, so that an interrupted sleep neither ends early nor
// stretches the pause by the time already slept.
void pauseFor(std::chrono::microseconds pause) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const auto total = std::chrono::nanoseconds(pause).count() + deadline.tv_nsec;
    deadline.tv_sec += static_cast<time_t>(total / 1'000'000'000);
    deadline.tv_nsec = static_cast<long>(total % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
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
