/*
 * Builds the standard USB descriptors from a chip's DeviceShape, answers the standard control
 * requests that UsbRedirDevice::control tries before the chip's own handler, and times the
 * transmit FIFO. standardAnswer returns nothing for vendor and class requests, and that is what
 * hands them to the chip. Wire keeps the end times of the bytes still in the FIFO, oldest first:
 * send appends after the last one, queued drops those already past, and nextEnd reports the
 * oldest.
 */
#include "tests/hardware/models/ChipModel.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::uint8_t kGetStatus = 0x00;
constexpr std::uint8_t kGetDescriptor = 0x06;
constexpr std::uint8_t kDeviceDescriptor = 1;
constexpr std::uint8_t kConfigurationDescriptor = 2;
constexpr std::uint8_t kStringDescriptor = 3;
constexpr std::uint16_t kEnglish = 0x0409;

// Low byte first, as USB descriptors store 16-bit fields: 0x0409 becomes 09 04.
void put16(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFFU));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8U));
}

// The fields go in order: length and type, bcdUSB, class, subclass, protocol and packet size,
// vendor, product, bcdDevice, then the string indexes and the configuration count. That is
// 2+2+4+2+2+2+4 = 18 bytes, the 18 in the first byte.
Bytes deviceDescriptor(const DeviceShape& shape) {
    Bytes bytes{18, kDeviceDescriptor};
    put16(bytes, shape.bcdUsb);
    bytes.insert(bytes.end(), {0, 0, 0, shape.maxPacketSize0});
    put16(bytes, shape.vendorId);
    put16(bytes, shape.productId);
    put16(bytes, shape.bcdDevice);
    bytes.insert(bytes.end(), {1, 2, 0, 1});  // manufacturer, product, no serial, one configuration
    return bytes;
}

// One configuration with one vendor-specific interface holding every endpoint.
Bytes configurationDescriptor(const DeviceShape& shape) {
    const auto count = static_cast<std::uint8_t>(shape.endpoints.size());
    Bytes bytes{9, kConfigurationDescriptor};
    // The total covers the configuration, the interface and 7 bytes per endpoint: the CH340's
    // three endpoints give 9 + 9 + 21 = 39.
    put16(bytes, static_cast<std::uint16_t>(9 + 9 + 7 * count));
    bytes.insert(bytes.end(), {1, 1, 0, 0x80, 50});  // bus powered, 100 mA
    bytes.insert(bytes.end(), {9, 4, 0, 0, count, 0xFF, 0, 0, 0});
    for (const Endpoint& endpoint : shape.endpoints) {
        bytes.insert(bytes.end(), {7, 5, endpoint.address, endpoint.type});
        put16(bytes, endpoint.maxPacketSize);
        bytes.push_back(endpoint.interval);
    }
    return bytes;
}

Bytes stringDescriptor(const std::string& text) {
    // Two header bytes come first, then one 16-bit unit per char with a zero high byte, so "WCH"
    // is 8 bytes.
    Bytes bytes{static_cast<std::uint8_t>(2 + 2 * text.size()), kStringDescriptor};
    for (const char c : text) {
        put16(bytes, static_cast<std::uint8_t>(c));
    }
    return bytes;
}

// The high byte of value is the type and the low byte the index, so 0x0302 asks for string 2, the
// product name. No serial string exists, because the device descriptor gives it index 0.
std::optional<Bytes> descriptor(const DeviceShape& shape, std::uint16_t value) {
    const auto type = static_cast<std::uint8_t>(value >> 8U);
    const auto index = static_cast<std::uint8_t>(value & 0xFFU);
    if (type == kDeviceDescriptor) {
        return deviceDescriptor(shape);
    }
    if (type == kConfigurationDescriptor) {
        return configurationDescriptor(shape);
    }
    if (type == kStringDescriptor && index <= 2) {
        if (index == 0) {
            Bytes languages{4, kStringDescriptor};
            put16(languages, kEnglish);
            return languages;
        }
        return stringDescriptor(index == 1 ? shape.manufacturer : shape.product);
    }
    return std::nullopt;  // a full-speed device has no qualifier, no BOS
}

}  // namespace

std::string LineState::describe() const {
    char text[160];
    (void)std::snprintf(text, sizeof text,
                        "rate=%.0f data=%d parity=%c stop=%d dtr=%s rts=%s flow=%s", bitsPerSecond,
                        dataBits, parity, stopBits, dtr ? "on" : "off", rts ? "on" : "off",
                        flow.c_str());
    return text;
}

// A byte whose end equals now counts as gone.
std::size_t Wire::queued(Clock::time_point now) {
    while (!ends_.empty() && ends_.front() <= now) {
        ends_.pop_front();
    }
    return ends_.size();
}

std::vector<Wire::Departure> Wire::send(const Bytes& bytes, const LineState& line,
                                        Clock::time_point now) {
    // 8N1 is 10 bits, so at 9600 bit/s a byte takes about 1.042 ms.
    const auto byteTime = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(line.bitsPerByte() / line.bitsPerSecond));
    std::vector<Departure> departures;
    // New bytes follow the last queued byte back to back and never start before now.
    Clock::time_point start = ends_.empty() ? now : std::max(now, ends_.back());
    for (const std::uint8_t byte : bytes) {
        departures.push_back({start, start + byteTime, byte});
        ends_.push_back(start + byteTime);
        start += byteTime;
    }
    return departures;
}

std::optional<Clock::time_point> Wire::nextEnd() const {
    if (ends_.empty()) {
        return std::nullopt;
    }
    return ends_.front();
}

std::optional<Bytes> standardAnswer(const DeviceShape& shape, const Setup& setup) {
    if ((setup.requestType & 0x60U) != 0) {
        return std::nullopt;  // vendor and class requests are the chip's own
    }
    if (setup.request == kGetDescriptor) {
        auto bytes = descriptor(shape, setup.value);
        if (bytes) {
            // The answer is cut but not padded. A 9-byte request for the 39-byte CH340
            // configuration returns only its header, whose total length tells the host how much to
            // ask for next.
            bytes->resize(std::min<std::size_t>(bytes->size(), setup.length));
        }
        return bytes;
    }
    if (setup.request == kGetStatus) {
        // Two zero status bytes, padded or cut to the asked length.
        return sized({}, setup.length);
    }
    // CLEAR_FEATURE and the like change nothing the model keeps.
    return (setup.requestType & 0x80U) == 0 ? std::optional<Bytes>(Bytes{}) : std::nullopt;
}

Bytes sized(Bytes bytes, std::uint16_t length) {
    bytes.resize(length, 0);
    return bytes;
}
