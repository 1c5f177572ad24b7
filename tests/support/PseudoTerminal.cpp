#include "tests/support/PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>

#include <stdexcept>
#include <thread>

PseudoTerminal::PseudoTerminal() {
    char name[256] = {};
    int master = -1;
    if (openpty(&master, &slave_, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    master_ = master;
    slavePath_ = name;
    // The device end takes bytes as they are, without the terminal's own processing.
    termios raw{};
    tcgetattr(master_, &raw);
    cfmakeraw(&raw);
    tcsetattr(master_, TCSANOW, &raw);
}

PseudoTerminal::~PseudoTerminal() {
    unplug();
    if (slave_ >= 0) {
        ::close(slave_);
    }
}

void PseudoTerminal::write(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n <= 0) {
            throw std::runtime_error("write to the master failed");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string PseudoTerminal::read(std::size_t count, std::chrono::milliseconds limit) const {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (got.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{master_, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

std::string PseudoTerminal::drain() const { return read(SIZE_MAX, std::chrono::milliseconds(50)); }

// Written through our own hold on the slave. The kernel moves bytes on to the master's side a
// little later, which may free room; so it goes on until a short wait frees none.
std::size_t PseudoTerminal::fillTowardsDevice() const {
    const int flags = fcntl(slave_, F_GETFL);
    fcntl(slave_, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'f');
    std::size_t taken = 0;
    for (std::size_t round = 1; round != 0;) {
        round = 0;
        for (std::size_t size = block.size(); size != 0;) {
            const ssize_t n = ::write(slave_, block.data(), size);
            if (n > 0) {
                round += static_cast<std::size_t>(n);
            } else {
                size /= 2;
            }
        }
        taken += round;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fcntl(slave_, F_SETFL, flags);
    return taken;
}

void PseudoTerminal::unplug() {
    if (master_ >= 0 && beforeUnplug) {
        beforeUnplug();
    }
    if (const int master = master_.exchange(-1); master >= 0) {
        ::close(master);
    }
    // Our own hold on the slave would keep the line from hanging up for the port's reader.
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
}
