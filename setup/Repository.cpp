#include "setup/Repository.h"

#include <algorithm>
#include <vector>

#include "setup/CalibrationTables.h"
#include "setup/DeviceTypes.h"

namespace {

constexpr std::size_t kParametersOffset = 0;
constexpr std::size_t kStrobeEntriesOffset = 20;
constexpr std::size_t kParametersCarried = 10;
constexpr std::size_t kStrobeEntriesCarried = 139;
static_assert(kStrobeEntriesOffset + 2 * kStrobeEntriesCarried + 1 == kSetupRecordSize);

// Every value was proved to fit a word when the tables were compiled.
void putWord(SetupRecord& record, std::size_t offset, std::int64_t value) {
    const auto word = static_cast<std::uint16_t>(value);
    record[offset] = static_cast<std::uint8_t>(word >> 8);
    record[offset + 1] = static_cast<std::uint8_t>(word & 0xFF);
}

template <std::size_t N>
std::vector<std::string> toStrings(const std::array<std::string_view, N>& names) {
    return {names.begin(), names.end()};
}

bool isUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The device's field is 24 characters wide. The catalogue's names are ASCII, so there a
// character is a byte; for other text a character is counted as one code point, and a cut
// never splits one.
std::string fitToWidth(std::string text, std::size_t width) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isUtf8Continuation(text[i])) {
            continue;
        }
        if (characters == width) {
            text.resize(i);
            return text;
        }
        ++characters;
    }
    text.append(width - characters, ' ');
    return text;
}

}  // namespace

UIConfig Repository::uiConfig() const {
    return {"Strobe type", "Camera type", "", "", toStrings(DeviceTypes::strobes),
            toStrings(DeviceTypes::cameras), {}, {}};
}

std::optional<SetupRecord> Repository::setupRecord(std::string_view strobe,
                                                   std::string_view camera) const {
    const CameraRow row = cameraRow(strobe, camera);
    const StrobeTable table = strobeTable(strobe);

    SetupRecord record{};
    for (std::size_t n = 1; n <= kParametersCarried; ++n) {
        putWord(record, kParametersOffset + 2 * (n - 1), row[n]);
    }
    for (std::size_t k = 0; k < kStrobeEntriesCarried; ++k) {
        putWord(record, kStrobeEntriesOffset + 2 * k, table[k]);
    }
    return record;
}

std::string Repository::descriptor(std::string_view strobe, std::string_view camera) const {
    std::string joined;
    joined.append(camera).append(" with ").append(strobe);
    return fitToWidth(std::move(joined), kDescriptorLength);
}
