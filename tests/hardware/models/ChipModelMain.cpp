// One model chip behind QEMU's usb-redir device (tests/vm/hardware_check.py starts one per plug).
//
//   chip-model CHIP SOCKET [--unplug-after N] [--wrong]
//
// CHIP is CP2102, CP2104, CP2108, CP2102N, CH340 or PL2303HX; SOCKET the unix socket QEMU
// listens on. Each line on standard output is "<host time in s> <event> ...":
//   settings rate=... data=... parity=... stop=... dtr=... rts=... flow=...   (on each change)
//   wire <start s> <end s> <byte in hex>                                      (each byte sent)
//   stalled <requesttype> <request> <value> <index>                          (a request refused)
//   unplugged
// Standard input takes "reply <hex>" (bytes the chip receives from the device) and "unplug".
// --unplug-after N pulls the chip out once the driver has handed it N bytes; --wrong gives
// the one wrong answer that the chip's test must catch.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "tests/hardware/models/ChipModel.h"
#include "tests/hardware/models/UsbRedirDevice.h"

namespace {

using std::chrono::duration;

double seconds(Clock::time_point at) {
    return duration<double>(at.time_since_epoch()).count();
}

void emit(const std::string& text) {
    (void)std::printf("%.6f %s\n", seconds(Clock::now()), text.c_str());
    (void)std::fflush(stdout);
}

// QEMU opens its end when it starts; the model may be quicker.
int connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    for (int attempt = 0; attempt < 400; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            return fd;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return -1;
}

Bytes fromHex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

ChipModel makeChip(const std::string& name, LineState& line, Wire& wire, bool wrong) {
    if (name == "CH340") {
        return makeCh340(line, wrong);
    }
    if (name == "PL2303HX") {
        return makePl2303Hx(line, wrong);
    }
    return makeCp210x(name, line, wire, wrong);
}

struct Options {
    std::string chip;
    std::string socket;
    long unplugAfter = -1;
    bool wrong = false;
};

// Commands from the checker; false at the end of its input.
bool obey(UsbRedirDevice& device) {
    std::string command;
    if (!std::getline(std::cin, command)) {
        return false;
    }
    if (command.rfind("reply ", 0) == 0) {
        device.sendToHost(fromHex(command.substr(6)));
    } else if (command == "unplug") {
        device.unplug();
        emit("unplugged");
    }
    return true;
}

int run(const Options& options) {
    LineState line;
    Wire wire;
    ChipModel chip = makeChip(options.chip, line, wire, options.wrong);
    wire.setCapacity(chip.fifoBytes);
    const int fd = connectTo(options.socket);
    if (fd < 0) {
        std::perror("connect");
        return 1;
    }
    UsbRedirDevice device(fd, std::move(chip));
    device.wire = &wire;
    LineState reported = line;
    emit("settings " + line.describe());
    long received = 0;
    device.onRequest = [&](const Setup& setup, const std::optional<Bytes>& answer) {
        if (!answer) {
            char text[64];
            (void)std::snprintf(text, sizeof text, "stalled %02x %02x %04x %04x", setup.requestType,
                                setup.request, setup.value, setup.index);
            emit(text);
        }
        if (!(line == reported)) {
            reported = line;
            emit("settings " + line.describe());
        }
    };
    device.onBulkOut = [&](const Bytes& bytes) {
        for (const Wire::Departure& byte : wire.send(bytes, line, Clock::now())) {
            char text[64];
            (void)std::snprintf(text, sizeof text, "wire %.6f %.6f %02x", seconds(byte.start),
                                seconds(byte.end), byte.byte);
            emit(text);
        }
        received += static_cast<long>(bytes.size());
        if (options.unplugAfter >= 0 && received >= options.unplugAfter && !device.unplugged()) {
            device.unplug();
            emit("unplugged");
        }
    };
    bool commands = true;
    while (true) {
        pollfd fds[2] = {{fd, POLLIN, 0},
                         {STDIN_FILENO, static_cast<short>(commands ? POLLIN : 0), 0}};
        int timeout = -1;
        if (const auto wake = device.nextWake()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now());
            timeout = static_cast<int>(std::max<long>(0, wait.count()));
        }
        ::poll(fds, 2, timeout);
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !device.readAndHandle()) {
            return 0;  // QEMU went away
        }
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            commands = obey(device);
        }
        device.flush();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        (void)std::fprintf(stderr, "usage: %s CHIP SOCKET [--unplug-after N] [--wrong]\n", argv[0]);
        return 2;
    }
    Options options{argv[1], argv[2]};
    for (int i = 3; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--unplug-after" && i + 1 < argc) {
            options.unplugAfter = std::stol(argv[++i]);
        } else if (argument == "--wrong") {
            options.wrong = true;
        }
    }
    return run(options);
}
