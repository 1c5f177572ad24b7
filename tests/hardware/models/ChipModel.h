#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A USB-serial chip as its Linux driver sees it across usb-redir: its descriptors, its answers
// to control requests, and the line its settings make.

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::system_clock;

struct Setup {
    std::uint8_t requestType;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    std::uint16_t length;
};

// What the chip's UART does, decoded from the driver's requests.
struct LineState {
    double bitsPerSecond = 9600;
    int dataBits = 8;
    char parity = 'N';  // N, O, E, M or S
    int stopBits = 1;
    bool dtr = false;
    bool rts = false;
    std::string flow = "none";

    int bitsPerByte() const { return 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits; }
    std::string describe() const;
    bool operator==(const LineState&) const = default;
};

// The chip's transmit FIFO: bytes leave it one after the other at the UART's rate, each
// stamped with the host time at which its start bit goes onto the wire.
class Wire {
  public:
    struct Departure {
        Clock::time_point start;
        Clock::time_point end;
        std::uint8_t byte;
    };

    void setCapacity(std::size_t bytes) { capacity_ = bytes; }
    // Bytes still in the chip, the one on the wire included.
    std::size_t queued(Clock::time_point now);
    bool fits(std::size_t bytes, Clock::time_point now) { return queued(now) + bytes <= capacity_; }
    std::vector<Departure> send(const Bytes& bytes, const LineState& line, Clock::time_point now);
    // When the next byte finishes, for a writer waiting for room.
    std::optional<Clock::time_point> nextEnd() const;

  private:
    std::size_t capacity_ = 64;
    std::deque<Clock::time_point> ends_;
};

struct Endpoint {
    std::uint8_t address;
    std::uint8_t type;  // 2 bulk, 3 interrupt
    std::uint16_t maxPacketSize;
    std::uint8_t interval;
};

struct DeviceShape {
    std::uint16_t vendorId;
    std::uint16_t productId;
    std::uint16_t bcdUsb;
    std::uint16_t bcdDevice;
    std::uint8_t maxPacketSize0;
    std::string manufacturer;
    std::string product;
    std::vector<Endpoint> endpoints;
};

// The chip's vendor and class requests. No answer is a stall; an OUT request is acknowledged
// with an empty answer.
using RequestHandler = std::function<std::optional<Bytes>(const Setup&, const Bytes& data)>;

struct ChipModel {
    DeviceShape shape;
    std::size_t fifoBytes;
    RequestHandler handle;
};

// The standard requests every chip answers alike: descriptors and status.
std::optional<Bytes> standardAnswer(const DeviceShape& shape, const Setup& setup);

// An answer of exactly `length` bytes, as the driver asked: `bytes` cut or padded with zeros.
Bytes sized(Bytes bytes, std::uint16_t length);

// The families. `wrong` makes the chip give the one answer its test must catch.
ChipModel makeCp210x(const std::string& part, LineState& line, Wire& wire, bool wrong);
ChipModel makeCh340(LineState& line, bool wrong);
ChipModel makePl2303Hx(LineState& line, bool wrong);
