#include "platform/text/ControlEscapes.h"

#include <array>
#include <cstdint>

namespace {

constexpr std::array<char, 16> kHexDigits{'0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
constexpr unsigned char kDelete = 0x7F;
constexpr char32_t kC1First = 0x80;
constexpr char32_t kC1Last = 0x9F;

void appendHex(std::string& out, std::string_view prefix, unsigned char value) {
    out += prefix;
    out += kHexDigits[value >> 4];
    out += kHexDigits[value & 0x0F];
}

struct Decoded {
    char32_t codePoint;
    std::size_t length;  // 0 where the bytes are no UTF-8 character
};

constexpr Decoded kNoCharacter{.codePoint = 0, .length = 0};

// The character that starts at `at`, if the bytes there are well-formed UTF-8: no overlong
// form, no surrogate, nothing beyond U+10FFFF.
Decoded decodeAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1FU;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0FU;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07U;
        smallest = 0x10000;
    } else {
        return kNoCharacter;
    }
    if (at + length > text.size()) {
        return kNoCharacter;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0U) != 0x80U) {
            return kNoCharacter;
        }
        codePoint = (codePoint << 6) | (next & 0x3FU);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < smallest || surrogate || codePoint > 0x10FFFF) {
        return kNoCharacter;
    }
    return {.codePoint = codePoint, .length = length};
}

}  // namespace

// Bytes that are no UTF-8 character are escaped one by one: text from outside (a process name,
// a path) is raw bytes, and a terminal that reads 8-bit controls obeys a lone 0x9B as CSI.
std::string escapedControls(std::string_view text, std::string_view kept) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 && kept.find(text[i]) == std::string_view::npos) || c == kDelete) {
                appendHex(out, "\\x", c);
            } else {
                out += text[i];
            }
            ++i;
            continue;
        }
        const Decoded character = decodeAt(text, i);
        if (character.length == 0) {
            appendHex(out, "\\x", c);
            ++i;
        } else if (character.codePoint >= kC1First && character.codePoint <= kC1Last) {
            appendHex(out, "\\u00", static_cast<unsigned char>(character.codePoint));
            i += character.length;
        } else {
            out.append(text.substr(i, character.length));
            i += character.length;
        }
    }
    return out;
}
