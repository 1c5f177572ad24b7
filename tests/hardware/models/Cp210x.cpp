// Silicon Labs CP210x, as drivers/usb/serial/cp210x.c of Linux 6.1 drives it: the part number
// (vendor request 0xFF, 0x370B) decides whether the driver asks for the rate itself or for the
// nearest rate of the CP2102's table, which for 42105 is 51200.

#include <map>
#include <memory>

#include "tests/hardware/models/ChipModel.h"

namespace {

// These are vendor request types: 0x41 goes host to interface, 0xC1 interface to host, and 0xC0
// device to host.
constexpr std::uint8_t kToInterface = 0x41;
constexpr std::uint8_t kFromInterface = 0xC1;
constexpr std::uint8_t kFromDevice = 0xC0;

enum Request : std::uint8_t {
    kIfcEnable = 0x00,
    kSetLineCtl = 0x03,
    kSetBreak = 0x05,
    kSetMhs = 0x07,
    kGetMdmsts = 0x08,
    kGetCommStatus = 0x10,
    kPurge = 0x12,
    kSetFlow = 0x13,
    kGetFlow = 0x14,
    kEmbedEvents = 0x15,
    kSetChars = 0x19,
    kSetBaudrate = 0x1E,
    kVendorSpecific = 0xFF,
};

constexpr std::uint16_t kGetPartNumber = 0x370B;
constexpr std::uint16_t kGetFirmwareVersion = 0x000E;
constexpr std::uint16_t kGetFirmwareVersion2N = 0x0010;
// The comm status answer is 19 bytes long and holds the count of bytes not yet sent as a
// little-endian 32-bit word at offset 12.
constexpr std::size_t kCommStatusLength = 19;
constexpr std::size_t kOutQueueOffset = 12;
// CTS handshake is bit 3 of the flow data's first word; RTS flow control is value 2 in bits 6-7 of
// its second word.
constexpr std::uint32_t kCtsHandshake = 1U << 3U;
constexpr std::uint32_t kRtsFlowControl = 2U << 6U;

// Reads up to four bytes little-endian, and bytes past the end of data count as zero: {0x00, 0xC8}
// gives 0xC800, which is 51200.
std::uint32_t le32(const Bytes& data, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && offset + i < data.size(); ++i) {
        value |= std::uint32_t{data[offset + i]} << (8 * i);
    }
    return value;
}

char parityOf(unsigned code) {
    static constexpr char kParities[] = {'N', 'O', 'E', 'M', 'S'};
    return code < sizeof kParities ? kParities[code] : '?';
}

// line and wire refer to objects the caller keeps. flow holds the last SET_FLOW data so that
// GET_FLOW can echo it.
struct Cp210x {
    std::uint8_t partNumber;
    LineState& line;
    Wire& wire;
    Bytes flow = Bytes(16, 0);

    std::optional<Bytes> write(const Setup& setup, const Bytes& data) {
        switch (setup.request) {
            case kSetBaudrate:
                line.bitsPerSecond = le32(data, 0);
                return Bytes{};
            case kSetLineCtl:
                // A zero low nibble means one stop bit and any other code shows as two, so 1.5
                // stop bits read as 2. For example, 0x0800 decodes as 8N1.
                line.stopBits = (setup.value & 0xFU) == 0 ? 1 : 2;
                line.parity = parityOf((setup.value >> 4U) & 0xFU);
                line.dataBits = setup.value >> 8U;
                return Bytes{};
            case kSetMhs:
                // Bits 8 and 9 are masks, and a line changes only when its mask bit is set: 0x0101
                // turns DTR on and leaves RTS as it was.
                if ((setup.value & 0x100U) != 0) {
                    line.dtr = (setup.value & 1U) != 0;
                }
                if ((setup.value & 0x200U) != 0) {
                    line.rts = (setup.value & 2U) != 0;
                }
                return Bytes{};
            case kSetFlow:
                // Padding to 16 bytes lets le32 at offset 4 read a whole word even from a short
                // packet.
                flow = sized(data, 16);
                // Either the CTS handshake bit or RTS flow code 2 means rts/cts; codes 1 and 3 in
                // those bits count as none.
                line.flow = (le32(flow, 0) & kCtsHandshake) != 0 ||
                                    (le32(flow, 4) & (3U << 6U)) == kRtsFlowControl
                                ? "rts/cts"
                                : "none";
                return Bytes{};
            // These are acknowledged without changing anything the model keeps.
            case kIfcEnable:
            case kSetBreak:
            case kPurge:
            case kEmbedEvents:
            case kSetChars:
                return Bytes{};
            default:
                return std::nullopt;
        }
    }

    std::optional<Bytes> read(const Setup& setup) {
        switch (setup.request) {
            case kGetFlow:
                // Returns whatever SET_FLOW last stored, or 16 zeros before any SET_FLOW.
                return sized(flow, setup.length);
            case kGetMdmsts:
                return sized({}, setup.length);
            case kGetCommStatus: {
                // What the driver's drain polls: the bytes not yet sent.
                Bytes status(kCommStatusLength, 0);
                // The count includes the byte still on the wire and is written little-endian into
                // bytes 12 to 15.
                const auto queued = static_cast<std::uint32_t>(wire.queued(Clock::now()));
                for (std::size_t i = 0; i < 4; ++i) {
                    status[kOutQueueOffset + i] = static_cast<std::uint8_t>(queued >> (8 * i));
                }
                return sized(status, setup.length);
            }
            default:
                return std::nullopt;
        }
    }

    [[nodiscard]] std::optional<Bytes> vendor(const Setup& setup) const {
        if (setup.value == kGetPartNumber) {
            return sized({partNumber}, setup.length);
        }
        if (setup.value == kGetFirmwareVersion || setup.value == kGetFirmwareVersion2N) {
            return sized({1, 0, 8}, setup.length);  // past the CP2102N's flow-control erratum
        }
        // The port and GPIO configuration blocks: all pins in their default mode.
        return sized({}, setup.length);
    }

    // Vendor request 0xFF is tested before the direction, so a 0xC1 request 0xFF goes to vendor
    // and not to read. Any request type other than the three stalls.
    std::optional<Bytes> handle(const Setup& setup, const Bytes& data) {
        if (setup.request == kVendorSpecific &&
            (setup.requestType == kFromDevice || setup.requestType == kFromInterface)) {
            return vendor(setup);
        }
        if (setup.requestType == kToInterface) {
            return write(setup, data);
        }
        if (setup.requestType == kFromInterface) {
            return read(setup);
        }
        return std::nullopt;
    }
};

struct Part {
    std::uint8_t number;
    std::size_t fifoBytes;
    // The answer its test must catch: a part whose driver takes the other rate path.
    std::uint8_t wrongNumber;
};

// fifoBytes becomes the Wire's capacity. Each wrongNumber is another part's number from this
// table, so the driver takes the other rate path.
const std::map<std::string, Part> kParts = {
    {"CP2102", {0x02, 640, 0x04}},
    {"CP2104", {0x04, 576, 0x02}},
    {"CP2108", {0x08, 512, 0x04}},
    {"CP2102N", {0x20, 640, 0x02}},
};

}  // namespace

// One interface, also for the CP2108: its other three are three more ports alike, which the
// driver binds the same way.
ChipModel makeCp210x(const std::string& name, LineState& line, Wire& wire, bool wrong) {
    // at throws std::out_of_range for a name outside the table, and makeChip sends every name
    // other than CH340 and PL2303HX here.
    const Part& part = kParts.at(name);
    auto chip =
        std::make_shared<Cp210x>(Cp210x{wrong ? part.wrongNumber : part.number, line, wire});
    // bcdUSB 2.00, 64-byte control packets, and one bulk pair of 64 bytes each: IN 0x81 and OUT
    // 0x01.
    DeviceShape shape{0x10C4,
                      0xEA60,
                      0x0200,
                      0x0100,
                      64,
                      "Silicon Labs",
                      name + " USB to UART Bridge",
                      {{0x81, 2, 64, 0}, {0x01, 2, 64, 0}}};
    return {shape, part.fifoBytes,
            [chip](const Setup& setup, const Bytes& data) { return chip->handle(setup, data); }};
}
