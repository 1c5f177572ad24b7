#pragma once

#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

// A real pseudo-terminal pair: the slave end plays the USB adapter, the master end the device.
// Closing the master is pulling the adapter out.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    [[nodiscard]] const std::string& slavePath() const { return slavePath_; }
    [[nodiscard]] int masterFd() const { return master_; }

    // The device sends.
    void write(std::string_view bytes) const;
    // What has reached the device so far, waiting up to `limit` for at least `count` bytes.
    std::string read(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(2)) const;
    // Everything that is there now, without waiting.
    std::string drain() const;
    // The device stops reading: fills what the line holds for it until it takes no more
    // byte, so that the adapter's next write finds no room. Returns how many bytes it took.
    std::size_t fillTowardsDevice() const;
    // Pulls the adapter out: the master end closes, once `beforeUnplug` has returned.
    void unplug();

    // Set by a device that reads the master end on a thread of its own: it must stop there,
    // since no thread may use the descriptor as it closes, nor read the file that gets its
    // number next.
    std::function<void()> beforeUnplug;

private:
    std::atomic<int> master_{-1};
    // Held open so the pair survives until the test unplugs it, whoever else opens the slave.
    int slave_ = -1;
    std::string slavePath_;
};
