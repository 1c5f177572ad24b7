#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PseudoTerminal.h"

// The VARNOK device at the master end of a pseudo-terminal, on a thread of its own. It notes
// the arrival time of every byte, understands the initialise command and the upload sequence,
// and answers each with a reply. Its thread ends when the adapter is pulled out, before the
// master end closes; what it received stays to be asked for.
class DeviceSimulator {
public:
    using Clock = std::chrono::steady_clock;

    struct Upload {
        std::string descriptor;
        std::vector<std::uint8_t> record;
    };

    DeviceSimulator(PseudoTerminal& pty, std::string reply);
    ~DeviceSimulator();
    DeviceSimulator(const DeviceSimulator&) = delete;
    DeviceSimulator& operator=(const DeviceSimulator&) = delete;

    [[nodiscard]] std::string received() const;
    [[nodiscard]] std::vector<Clock::time_point> arrivals() const;
    [[nodiscard]] std::vector<Upload> uploads() const;
    [[nodiscard]] int initialises() const;
    // Waits up to `limit` for at least `count` bytes.
    bool waitForBytes(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(3)) const;

private:
    void run();
    void stop();
    void take(std::uint8_t byte);

    PseudoTerminal& pty_;
    const std::string reply_;
    std::atomic<bool> stop_{false};

    mutable std::mutex mutex_;
    std::string received_;
    std::vector<Clock::time_point> arrivals_;
    std::vector<Upload> uploads_;
    int initialises_ = 0;
    std::string pending_;
    std::thread thread_;
};
