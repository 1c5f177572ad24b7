// WCH CH340, version 0x31, as drivers/usb/serial/ch341.c of Linux 6.1 drives it. The rate is
// the chip's own: 48 MHz through a prescaler and a divisor, 41958 bit/s for 42105. The driver
// writes the line control register only for version 0x30 and later.

#include <memory>

#include "tests/hardware/models/ChipModel.h"

namespace {

constexpr std::uint8_t kToDevice = 0x40;
constexpr std::uint8_t kFromDevice = 0xC0;

enum Request : std::uint8_t {
    kReadVersion = 0x5F,
    kReadRegister = 0x95,
    kWriteRegister = 0x9A,
    kSerialInit = 0xA1,
    kModemControl = 0xA4,
};

constexpr std::uint16_t kPrescalerAndDivisor = 0x1312;
constexpr std::uint16_t kLineControl = 0x2518;
constexpr std::uint8_t kVersion = 0x31;
// Before 0x30 the driver leaves the line control register alone, so parity never arrives.
constexpr std::uint8_t kOldVersion = 0x27;
constexpr double kClock = 48'000'000;
constexpr unsigned kDtr = 1U << 5U;
constexpr unsigned kRts = 1U << 6U;
constexpr unsigned kParityEnable = 0x08;
constexpr unsigned kParityEven = 0x10;
constexpr unsigned kMarkSpace = 0x20;
constexpr unsigned kTwoStopBits = 0x04;

struct Ch340 {
    std::uint8_t version;
    LineState& line;

    // index: (0x100 - divisor) << 8 | fact << 2 | prescaler, bit 7 for "send at once".
    void setRate(std::uint16_t index) const {
        const unsigned prescaler = index & 3U;
        const unsigned fact = (index >> 2U) & 1U;
        const unsigned divisor = 0x100U - (index >> 8U);
        line.bitsPerSecond = kClock / ((1U << (12U - 3U * prescaler - fact)) * divisor);
    }

    void setLineControl(std::uint16_t lcr) const {
        line.dataBits = 5 + static_cast<int>(lcr & 3U);
        line.stopBits = (lcr & kTwoStopBits) != 0 ? 2 : 1;
        if ((lcr & kParityEnable) == 0) {
            line.parity = 'N';
        } else if ((lcr & kMarkSpace) != 0) {
            line.parity = (lcr & kParityEven) != 0 ? 'S' : 'M';
        } else {
            line.parity = (lcr & kParityEven) != 0 ? 'E' : 'O';
        }
    }

    [[nodiscard]] std::optional<Bytes> handle(const Setup& setup, const Bytes& /*data*/) const {
        if (setup.requestType == kFromDevice && setup.request == kReadVersion) {
            return sized({version, 0}, setup.length);
        }
        if (setup.requestType == kFromDevice && setup.request == kReadRegister) {
            // The modem status (0x0706) reads active low: all lines idle. The break register
            // (0x0005) answers, so the driver takes the chip for one with a full prescaler.
            return sized({0xFF, 0xFF}, setup.length);
        }
        if (setup.requestType != kToDevice) {
            return std::nullopt;
        }
        switch (setup.request) {
            case kWriteRegister:
                if (setup.value == kPrescalerAndDivisor) {
                    setRate(setup.index);
                } else if (setup.value == kLineControl) {
                    setLineControl(setup.index & 0xFFU);
                }
                return Bytes{};
            case kModemControl:  // active low
                line.dtr = (~setup.value & kDtr) != 0;
                line.rts = (~setup.value & kRts) != 0;
                return Bytes{};
            case kSerialInit:
                return Bytes{};
            default:
                return std::nullopt;
        }
    }
};

}  // namespace

ChipModel makeCh340(LineState& line, bool wrong) {
    auto chip = std::make_shared<Ch340>(Ch340{wrong ? kOldVersion : kVersion, line});
    DeviceShape shape{
        0x1A86, 0x7523, 0x0110,       0x0264,
        8,      "WCH",  "USB Serial", {{0x82, 2, 32, 0}, {0x02, 2, 32, 0}, {0x81, 3, 8, 1}}};
    return {shape, 32,
            [chip](const Setup& setup, const Bytes& data) { return chip->handle(setup, data); }};
}
