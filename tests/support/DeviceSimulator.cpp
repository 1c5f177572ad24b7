/*
 * Simulates the device on a thread that polls the pty master. It records each byte with its
 * arrival time under mutex_ and feeds it to take(), which recognises commands and writes reply_
 * back to the master. The accessors copy that state under the same mutex, so a test can read it
 * while the thread still runs. stop() is hooked into the pty's beforeUnplug, so the thread is
 * joined before the master closes.
 */
#include "tests/support/DeviceSimulator.h"

#include <poll.h>

namespace {

constexpr std::size_t kDescriptorSize = 24;
constexpr std::size_t kRecordSize = 299;
// "2\n", the descriptor and its "\n", the record and its "\n".
constexpr std::size_t kUploadSize = 2 + kDescriptorSize + 1 + kRecordSize + 1;

}  // namespace

DeviceSimulator::DeviceSimulator(PseudoTerminal& pty, std::string reply)
    : pty_(pty), reply_(std::move(reply)), thread_([this] { run(); }) {
    pty_.beforeUnplug = [this] { stop(); };
}

DeviceSimulator::~DeviceSimulator() {
    stop();
    // Clears the hook so that a later unplug() does not call into a destroyed simulator.
    pty_.beforeUnplug = nullptr;
}

void DeviceSimulator::stop() {
    stop_ = true;
    // The check lets stop() run twice, from beforeUnplug and then from the destructor, without a
    // second join.
    if (thread_.joinable()) {
        thread_.join();
    }
}

void DeviceSimulator::run() {
    while (!stop_) {
        pollfd ready{pty_.masterFd(), POLLIN, 0};
        // The 1 ms timeout brings the loop back to stop_ at least every millisecond. A master of
        // -1 after unplug just spins until stop_ is set.
        if (ready.fd < 0 || poll(&ready, 1, 1) <= 0 || (ready.revents & POLLIN) == 0) {
            continue;
        }
        char buffer[512];
        // A read of 0 or -1 leaves the loop below empty.
        const ssize_t n = ::read(ready.fd, buffer, sizeof buffer);
        const auto now = Clock::now();
        for (ssize_t i = 0; i < n; ++i) {
            // The lock is held across take(), so the reply is written before the accessors can see
            // the byte that caused it.
            std::lock_guard lock(mutex_);
            received_.push_back(buffer[i]);
            arrivals_.push_back(now);
            take(static_cast<std::uint8_t>(buffer[i]));
        }
    }
}

// Bytes are read in the order the loader sends them: a lone line feed (sent on every open) is
// ignored, "1\n" initialises, and "2\n" starts an upload of a fixed length.
void DeviceSimulator::take(std::uint8_t byte) {
    // Example: "1" waits in pending_, and the following "\n" makes "1\n", which counts an
    // initialise and replies. "2\n" keeps gathering bytes until there are 327.
    pending_.push_back(static_cast<char>(byte));
    if (pending_ == "\n") {
        pending_.clear();
    } else if (pending_ == "1\n") {
        ++initialises_;
        pending_.clear();
        pty_.write(reply_);
    } else if (pending_.starts_with("2\n") && pending_.size() == kUploadSize) {
        const std::string_view all(pending_);
        // The descriptor is bytes 2 to 25. The record starts after the descriptor's "\n" at byte
        // 27 and stops before the final "\n".
        uploads_.push_back({std::string(all.substr(2, kDescriptorSize)),
                            {all.begin() + 3 + kDescriptorSize, all.end() - 1}});
        pending_.clear();
        pty_.write(reply_);
    } else if (!pending_.starts_with("2\n") && pending_.size() >= 2) {
        // Two or more bytes that match no command are dropped. A single byte other than "\n" waits
        // for the next one.
        pending_.clear();  // not a command this device knows
    }
}

std::string DeviceSimulator::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<DeviceSimulator::Clock::time_point> DeviceSimulator::arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
}

std::vector<DeviceSimulator::Upload> DeviceSimulator::uploads() const {
    std::lock_guard lock(mutex_);
    return uploads_;
}

int DeviceSimulator::initialises() const {
    std::lock_guard lock(mutex_);
    return initialises_;
}

// Checks every millisecond, then once more at the deadline, so bytes that arrive during the last
// sleep still count.
bool DeviceSimulator::waitForBytes(std::size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (received().size() >= count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return received().size() >= count;
}
