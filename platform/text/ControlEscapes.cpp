#include "platform/text/ControlEscapes.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

constexpr std::array<char, 16> kHexDigits{'0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
constexpr char32_t kDelete = 0x7F;
constexpr char32_t kC1First = 0x80;
constexpr char32_t kC1Last = 0x9F;
constexpr char32_t kLargestInPlane0 = 0xFFFF;
constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;

struct Range {
    char32_t first;
    char32_t last;
};

// Unicode's format characters (general category Cf) and its line and paragraph separators (Zl,
// Zp), as of Unicode 15.1. None draws a glyph of its own: they reorder what follows (the
// bidirectional controls), hide it (tags, the interlinear annotation), or break the line.
constexpr std::array<Range, 21> kFormatCharacters{
    Range{.first = 0x00AD, .last = 0x00AD},   Range{.first = 0x0600, .last = 0x0605},
    Range{.first = 0x061C, .last = 0x061C},   Range{.first = 0x06DD, .last = 0x06DD},
    Range{.first = 0x070F, .last = 0x070F},   Range{.first = 0x0890, .last = 0x0891},
    Range{.first = 0x08E2, .last = 0x08E2},   Range{.first = 0x180E, .last = 0x180E},
    Range{.first = 0x200B, .last = 0x200F},   Range{.first = 0x2028, .last = 0x202E},
    Range{.first = 0x2060, .last = 0x2064},   Range{.first = 0x2066, .last = 0x206F},
    Range{.first = 0xFEFF, .last = 0xFEFF},   Range{.first = 0xFFF9, .last = 0xFFFB},
    Range{.first = 0x110BD, .last = 0x110BD}, Range{.first = 0x110CD, .last = 0x110CD},
    Range{.first = 0x13430, .last = 0x1343F}, Range{.first = 0x1BCA0, .last = 0x1BCA3},
    Range{.first = 0x1D173, .last = 0x1D17A}, Range{.first = 0xE0001, .last = 0xE0001},
    Range{.first = 0xE0020, .last = 0xE007F},
};

constexpr bool sortedApart(const auto& ranges) {
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].first > ranges[i].last || (i > 0 && ranges[i - 1].last >= ranges[i].first)) {
            return false;
        }
    }
    return true;
}
static_assert(sortedApart(kFormatCharacters), "a binary search needs the ranges sorted and apart");

bool isFormatCharacter(char32_t c) {
    const auto* range = std::ranges::lower_bound(kFormatCharacters, c, {}, &Range::last);
    return range != kFormatCharacters.end() && range->first <= c;
}

bool isControl(char32_t c) {
    return c < 0x20 || c == kDelete || (c >= kC1First && c <= kC1Last);
}

void appendHex(std::string& out, char32_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += kHexDigits[(value >> static_cast<unsigned>(shift)) & 0x0FU];
    }
}

// "\x1b" for the ASCII controls and the bytes that are no character, "\u202e" for the other
// characters of the first plane, "\U000e0041" beyond it.
void appendEscape(std::string& out, char32_t value, bool isByte) {
    if (isByte || value < kC1First) {
        out += "\\x";
        appendHex(out, value, 2);
    } else if (value <= kLargestInPlane0) {
        out += "\\u";
        appendHex(out, value, 4);
    } else {
        out += "\\U";
        appendHex(out, value, 8);
    }
}

struct Decoded {
    char32_t codePoint;
    std::size_t length;  // 0 where the bytes are no UTF-8 character
};

constexpr Decoded kNoCharacter{.codePoint = 0, .length = 0};

// The character that starts at `at`, if the bytes there are well-formed UTF-8: no overlong
// form, no surrogate, nothing beyond U+10FFFF. None at the end of the text.
Decoded characterAt(std::string_view text, std::size_t at) {
    if (at >= text.size()) {
        return kNoCharacter;
    }
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t smallest = 0;
    if (lead < kC1First) {
        return {.codePoint = lead, .length = 1};
    }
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

// A character that draws a glyph: neither a space nor a control nor a format character.
bool draws(const Decoded& character) {
    return character.length > 0 && character.codePoint > ' ' && !isControl(character.codePoint) &&
           !isFormatCharacter(character.codePoint);
}

// The joiners choose how the two characters beside them are drawn: an emoji sequence, a
// Persian or Indic name. Between two characters that are drawn they stay; anywhere else they
// draw nothing and join nothing, and only hide that they are there.
bool joins(const Decoded& character, bool afterDrawn, const Decoded& next) {
    return (character.codePoint == kZeroWidthJoiner ||
            character.codePoint == kZeroWidthNonJoiner) &&
           afterDrawn && draws(next);
}

}  // namespace

// Bytes that are no UTF-8 character are escaped one by one: text from outside (a process name,
// a path) is raw bytes, and a terminal that reads 8-bit controls obeys a lone 0x9B as CSI.
std::string escapedControls(std::string_view text, std::string_view kept) {
    std::string out;
    out.reserve(text.size());
    bool afterDrawn = false;
    for (std::size_t i = 0; i < text.size();) {
        const Decoded character = characterAt(text, i);
        if (character.length == 0) {
            appendEscape(out, static_cast<unsigned char>(text[i]), true);
            afterDrawn = false;
            ++i;
            continue;
        }
        const bool keptControl =
            character.codePoint < ' ' && kept.find(text[i]) != std::string_view::npos;
        const bool shown =
            !isControl(character.codePoint) && !isFormatCharacter(character.codePoint);
        if (shown || keptControl ||
            joins(character, afterDrawn, characterAt(text, i + character.length))) {
            out.append(text.substr(i, character.length));
        } else {
            appendEscape(out, character.codePoint, false);
        }
        afterDrawn = draws(character);
        i += character.length;
    }
    return out;
}
