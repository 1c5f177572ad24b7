/*
 * Reads a device's numbers from "major:minor" text, or from two separate digit runs, and writes
 * them back in that form. parse splits at the first colon and passes both halves to fromParts,
 * which gives none unless both halves are plain decimal digits that fit in 32 bits.
 */
#include "platform/device/DeviceNumbers.h"

#include <charconv>

namespace {

// Plain decimal digits only: from_chars would also take a leading "-" and wrap it around.
std::optional<std::uint32_t> parseNumber(std::string_view digits) {
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Digits past the 32-bit range, such as "4294967296", give result_out_of_range, so they are
    // refused rather than wrapped.
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<DeviceNumbers> DeviceNumbers::parse(std::string_view text) {
    if (text.ends_with('\n')) {
        text.remove_suffix(1);
    }
    // Splitting at the first colon means "188:0:1" leaves "0:1" as the minor, which the digit
    // check then refuses.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    return fromParts(text.substr(0, colon), text.substr(colon + 1));
}

std::optional<DeviceNumbers> DeviceNumbers::fromParts(std::string_view majorText,
                                                      std::string_view minorText) {
    const auto majorNumber = parseNumber(majorText);
    const auto minorNumber = parseNumber(minorText);
    if (!majorNumber || !minorNumber) {
        return std::nullopt;
    }
    return DeviceNumbers{.majorNumber = *majorNumber, .minorNumber = *minorNumber};
}

std::string DeviceNumbers::text() const {
    return std::to_string(majorNumber) + ":" + std::to_string(minorNumber);
}
