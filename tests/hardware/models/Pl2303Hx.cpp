// Prolific PL2303HX, as drivers/usb/serial/pl2303.c of Linux 6.1 drives it: the driver tells
// the HX from its descriptors (bcdUSB 1.1, bcdDevice 3.00, 64-byte control packets) and sends
// 42105 as a divisor (bit 31 of the rate), which the chip runs at 42253.

#include <memory>

#include "tests/hardware/models/ChipModel.h"

namespace {

// 0x40 and 0xC0 are vendor requests to the device; 0x21 and 0xA1 are class requests to the
// interface.
constexpr std::uint8_t kVendorRead = 0xC0;
constexpr std::uint8_t kVendorWrite = 0x40;
constexpr std::uint8_t kClassOut = 0x21;
constexpr std::uint8_t kClassIn = 0xA1;

enum Request : std::uint8_t {
    kVendor = 0x01,
    kSetLineCoding = 0x20,
    kGetLineCoding = 0x21,
    kSetControlLineState = 0x22,
    kSendBreak = 0x23,
};

constexpr std::uint32_t kDivisorEncoding = 1U << 31U;
// 12 MHz times 32 is the 384000000 that the divisor encoding divides.
constexpr std::uint32_t kBaseline = 12'000'000 * 32;
constexpr std::uint8_t kFlowControlRegister = 0;
constexpr unsigned kFlowControlMask = 0xF0;

struct Pl2303Hx {
    bool wrong;
    LineState& line;
    Bytes lineCoding = {0x80, 0x25, 0, 0, 0, 0, 8};  // 9600 8N1
    // Register writes keep the low byte of the value. Reads mask the index to 7 bits, so a read of
    // 0x80 returns register 0.
    std::uint8_t registers[256] = {};

    void setLineCoding(const Bytes& coding) {
        // Cutting or padding to 7 bytes means a short packet leaves zeros in the missing fields.
        lineCoding = sized(coding, 7);
        std::uint32_t rate = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            rate |= std::uint32_t{lineCoding[i]} << (8 * i);
        }
        if ((rate & kDivisorEncoding) != 0) {
            // rate = 12 MHz * 32 / (mantissa * 4^exponent)
            const unsigned mantissa = rate & 0x1FFU;
            const unsigned exponent = (rate >> 9U) & 7U;
            // Mantissa 142 with exponent 3 gives 384000000 / 142 = 2704225, and a right shift by 6
            // gives 42253. The division comes first because / binds tighter than >>.
            line.bitsPerSecond = static_cast<double>(kBaseline / mantissa >> (2 * exponent));
        } else {
            line.bitsPerSecond = rate;
        }
        static constexpr char kParities[] = {'N', 'O', 'E', 'M', 'S'};
        // Stop byte 0 means one stop bit; both 1 (1.5) and 2 show as 2.
        line.stopBits = lineCoding[4] == 0 ? 1 : 2;
        line.parity = lineCoding[5] < sizeof kParities ? kParities[lineCoding[5]] : '?';
        line.dataBits = lineCoding[6];
    }

    void writeRegister(std::uint16_t reg, std::uint16_t value) {
        registers[reg & 0xFFU] = static_cast<std::uint8_t>(value);
        // Only register 0 changes the flow setting, and any bit in its upper nibble shows as on.
        if (reg == kFlowControlRegister) {
            line.flow = (value & kFlowControlMask) == 0 ? "none" : "on";
        }
    }

    std::optional<Bytes> handle(const Setup& setup, const Bytes& data) {
        // Type and request are switched on together, so vendor request 0x01 read and written stay
        // apart: 0xC0 with 0x01 becomes 0xC001.
        switch (setup.requestType << 8U | setup.request) {
            case kVendorRead << 8U | kVendor:
                return sized({registers[setup.value & 0x7FU]}, setup.length);
            case kVendorWrite << 8U | kVendor:
                writeRegister(setup.value, setup.index);
                return Bytes{};
            case kClassOut << 8U | kSetLineCoding:
                if (wrong) {
                    return std::nullopt;  // the driver keeps the chip at 9600 8N1
                }
                setLineCoding(data);
                return Bytes{};
            case kClassIn << 8U | kGetLineCoding:
                // Echoes the stored coding, which is still 9600 8N1 after a stalled
                // SET_LINE_CODING.
                return sized(lineCoding, setup.length);
            case kClassOut << 8U | kSetControlLineState:
                // Bit 0 is DTR and bit 1 is RTS, set for on, unlike the CH340's active-low modem
                // control.
                line.dtr = (setup.value & 1U) != 0;
                line.rts = (setup.value & 2U) != 0;
                return Bytes{};
            case kClassOut << 8U | kSendBreak:
                return Bytes{};
            default:
                return std::nullopt;
        }
    }
};

}  // namespace

ChipModel makePl2303Hx(LineState& line, bool wrong) {
    auto chip = std::make_shared<Pl2303Hx>(Pl2303Hx{wrong, line});
    // The shape has bcdUSB 1.10, bcdDevice 3.00 and 64-byte control packets, with interrupt IN
    // 0x81, bulk OUT 0x02 and bulk IN 0x83.
    DeviceShape shape{0x067B,
                      0x2303,
                      0x0110,
                      0x0300,
                      64,
                      "Prolific Technology Inc.",
                      "USB-Serial Controller",
                      {{0x81, 3, 10, 1}, {0x02, 2, 64, 0}, {0x83, 2, 64, 0}}};
    // 256 becomes the Wire's capacity.
    return {shape, 256,
            [chip](const Setup& setup, const Bytes& data) { return chip->handle(setup, data); }};
}
