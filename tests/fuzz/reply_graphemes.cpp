// Text made of the pieces that Unicode's character rules and Qt's script tailoring treat
// specially, cut into reads at points the input chooses, through the port handler. After every
// read the handler must agree with Qt's count of the whole line: a reply as soon as Qt counts 23
// characters, never before, and nothing lost or doubled.
//
// Random bytes almost never spell a format character before a mark, a Hangul syllable after a
// filler, or a mark of one script after a letter of another; here each pair of input bytes picks
// one such piece, or a cut of the reads between pieces or inside a character, so the search
// spends its time on the sequences where a cheap count and Qt's could part.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzedHandler.h"
#include "tests/support/QtCharacterCount.h"

namespace {

std::string utf8(char32_t point) {
    std::string out;
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
    return out;
}

// Each family of pieces; a piece is one or a few code points.
constexpr std::array<char32_t, 14> kBases = {'a',   'Z',   '7',   ' ',    0x3B1,  0x416,  0x5D0,
                                             0x628, 0xE01, 0xEA5, 0x10D0, 0x4E00, 0x1200, 0xFFFD};
// Marks of no script of their own, of Indic (vowel signs, Tibetan's halanta and subjoined
// letters among them), Hebrew, Khmer, Thai and Tibetan, spacing and enclosing ones, and
// variation selectors.
constexpr std::array<char32_t, 21> kMarks = {
    0x301,  0x308, 0x1AB0, 0x20DD, 0xFE0F, 0xE0100, 0x903, 0x93F, 0x94D, 0x5B0, 0x5BF,
    0x17C6, 0xE31, 0xF71,  0x102B, 0x1CE1, 0x941,   0xBC6, 0xDD2, 0xF84, 0xFB1};
// Format characters (General Category Cf), prepended concatenation marks among them, and the
// other characters Unicode treats as controls: line and paragraph separators, unassigned
// default-ignorables, private use.
constexpr std::array<char32_t, 16> kFormats = {0xAD,   0xFEFF, 0x200B,  0x2060,  0x200E, 0x61C,
                                               0x600,  0x6DD,  0x110BD, 0xE0001, 0xFFF9, 0x2028,
                                               0x2065, 0xE000, 0x378,   0x180E};
constexpr std::array<char32_t, 10> kControls = {'\r', '\n', '\t', 0x7, 0x1B,
                                                0x7F, 0x85, 0x9B, 0x0, 0x2029};
// Hangul: leading, vowel and trailing jamo (old and extended ones too), syllables with and
// without a trailing consonant, and the fillers.
constexpr std::array<char32_t, 12> kHangul = {0x1100, 0x1112, 0xA960, 0x1161, 0x1175, 0xD7B0,
                                              0x11A8, 0xD7CB, 0xAC00, 0xAC01, 0x115F, 0x1160};
constexpr std::array<char32_t, 4> kHangulFillers = {0x3164, 0xFFA0, 0x115F, 0x1160};
// Consonant and virama (or coeng, or subjoining sign) of scripts that Qt segments by syllables.
constexpr std::array<std::array<char32_t, 2>, 14> kConjuncts = {{{0x915, 0x94D},
                                                                 {0x995, 0x9CD},
                                                                 {0xA15, 0xA4D},
                                                                 {0xA95, 0xACD},
                                                                 {0xB15, 0xB4D},
                                                                 {0xB95, 0xBCD},
                                                                 {0xC15, 0xC4D},
                                                                 {0xC95, 0xCCD},
                                                                 {0xD15, 0xD4D},
                                                                 {0xD9A, 0xDCA},
                                                                 {0x1780, 0x17D2},
                                                                 {0x1000, 0x1039},
                                                                 {0xF40, 0xF90},
                                                                 {0x915, 0x200D}}};
// Letters and digits of many scripts, so that runs of one script meet runs of another: Latin,
// Myanmar (a letter, a digit, a Shan letter), Kaithi, Khmer, Lao, Devanagari, Hebrew, Han,
// Georgian, Armenian, Thai, Tibetan and Bengali.
constexpr std::array<char32_t, 16> kLetters = {'q',    0x1000, 0x11083, 0x1780, 0xE81,  0x915,
                                               0x5D0,  0x4E00, 0x10D0,  0x531,  0xE01,  0xF40,
                                               0x995,  0x1040, 0x11084, 0x1075};
// Marks of scripts of their own, spacing (Mc) ones among them, and some that are neither Extend
// nor SpacingMark to Unicode (Myanmar's U+102C): after a letter of another script Qt keeps them
// in that letter's run.
constexpr std::array<char32_t, 16> kScriptMarks = {0x102C, 0x17CB, 0xEC8,   0x93F,  0x5B0,
                                                   0xE48,  0x110B0, 0xF71,  0x903,  0x102D,
                                                   0x1038, 0x17B6, 0x9BE,   0x1A61, 0x110BD,
                                                   0x302A};
// Emoji, with and without a script-free partner, and the skin-tone modifiers.
constexpr std::array<char32_t, 10> kEmoji = {0x1F44D, 0x1F600, 0x1F3F4, 0x2764,  0xA9,
                                             0x1F3FB, 0x1F3FF, 0x1F93B, 0x1F946, 0x1F6D8};

template <std::size_t N>
char32_t pick(const std::array<char32_t, N>& family, std::uint8_t choice) {
    return family.at(choice % N);
}

// The kinds of piece; the last two cut the reads instead: between pieces, or inside the last
// character.
constexpr std::uint8_t kKinds = 17;
constexpr std::uint8_t kCutBetween = 15;
constexpr std::uint8_t kCutInside = 16;

// One piece of text from a kind byte and a choice byte; the kinds that cut give none.
std::string piece(std::uint8_t kind, std::uint8_t choice) {
    switch (kind % kKinds) {
        case 0:
            return utf8(pick(kBases, choice));
        case 1:
            return utf8(pick(kMarks, choice));
        case 2:
            return utf8(pick(kFormats, choice));
        case 3: {
            // One to sixteen joiners or non-joiners: runs long enough to pass a settled boundary.
            std::string joiners;
            for (int i = 0; i <= choice / 16; ++i) {
                joiners += utf8(choice % 2 == 0 ? 0x200D : 0x200C);
            }
            return joiners;
        }
        case 4:
            return utf8(0x1F1E6 + choice % 26);  // a regional indicator
        case 5:
            return utf8(pick(kHangul, choice));
        case 6:
            return utf8(pick(kHangulFillers, choice)) + utf8(pick(kHangul, choice / 4));
        case 7: {
            const auto& pair = kConjuncts.at(choice % kConjuncts.size());
            return utf8(pair[0]) + utf8(pair[1]);
        }
        case 8:
            return utf8(pick(kEmoji, choice));
        case 9:
            return utf8(0xE0020 + choice % 0x60);  // a tag character, the cancel tag among them
        case 10:
            return utf8(pick(kControls, choice));
        case 11: {
            // Bytes that are not UTF-8: stray continuations, overlong and cut sequences,
            // surrogates.
            constexpr std::array<std::string_view, 6> kInvalid = {
                "\xFF", "\x80", "\xC0\xAF", "\xE0\xA4", "\xED\xA0\x80", "\xF4\x90\x80\x80"};
            return std::string(kInvalid.at(choice % kInvalid.size()));
        }
        case 12:
            return {std::string(1 + choice % 8, static_cast<char>('a' + choice % 26))};
        case 13:
            return utf8(pick(kLetters, choice));
        case 14: {
            // One to sixteen of one mark of a script of its own.
            std::string marks;
            for (int i = 0; i <= choice / 16; ++i) {
                marks += utf8(pick(kScriptMarks, choice));
            }
            return marks;
        }
        default:
            return {};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedHandler fuzzed;
    SerialPortHandler& handler = fuzzed.handler;
    QString lineBefore;
    bool replied = false;
    handler.onDataReceived = [&](const QString& reply) {
        FUZZ_CHECK(!replied);  // one read, one reply at most
        FUZZ_CHECK(reply.startsWith(lineBefore));
        FUZZ_CHECK(qtCharacterCount(reply) >= SerialPortHandler::kReplyLength);
        replied = true;
        fuzzed.delivered += reply;
    };
    std::string read;
    const auto deliver = [&] {
        lineBefore = handler.line;
        replied = false;
        fuzzed.receive(QByteArrayView(read.data(), static_cast<qsizetype>(read.size())));
        // Held back only while Qt counts fewer than 23 in the whole line.
        FUZZ_CHECK(qtCharacterCount(handler.line) < SerialPortHandler::kReplyLength);
        read.clear();
    };
    const std::span<const std::uint8_t> input(data, size);
    for (std::size_t at = 0; at + 1 < input.size(); at += 2) {
        const std::uint8_t kind = input[at] % kKinds;
        if (kind == kCutInside) {
            // The last one to four bytes wait for the next read.
            const std::size_t held = std::min<std::size_t>(read.size(), 1 + input[at + 1] % 4);
            const std::string rest = read.substr(read.size() - held);
            read.resize(read.size() - held);
            deliver();
            read = rest;
            continue;
        }
        if (kind == kCutBetween) {
            deliver();
        }
        read += piece(kind, input[at + 1]);
    }
    // One plain character settles a character left cut at the very end.
    read += 'Z';
    deliver();
    fuzzed.checkNothingLostOrDoubled();
    return 0;
}
