#include "serial/Console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EscapeCase {
    const char* name;
    std::string text;
    std::string shown;
};

class ConsoleEscapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(ConsoleEscapes, ShowsControlsAsEscapes) {
    EXPECT_EQ(escapedControls(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ConsoleEscapes,
    testing::Values(
        EscapeCase{"LineFeedReturnAndTabKept", "a\r\n\tb\n", "a\r\n\tb\n"},
        EscapeCase{"EscapeSequence", "\x1b[2J\x1b]0;t\x07", "\\x1b[2J\\x1b]0;t\\x07"},
        EscapeCase{"NulAndDelete", std::string("\0\x7f", 2), "\\x00\\x7f"},
        // U+009B is a control sequence introducer on its own to many terminals.
        EscapeCase{"C1Controls", "\xC2\x9B" "2J\xC2\x80", "\\u009b2J\\u0080"},
        // Letters whose UTF-8 shares the lead byte of the C1 controls stay as they are.
        EscapeCase{"LettersKept", "\xC2\xA0\xC3\xA9\xE2\x82\xAC", "\xC2\xA0\xC3\xA9\xE2\x82\xAC"},
        // Bytes that are no UTF-8 character, as in a process name or a path, one by one: a
        // terminal that reads 8-bit controls takes a lone 0x9B for CSI.
        EscapeCase{"LeadByteAtTheEnd", "x\xC2", "x\\xc2"},
        EscapeCase{"RawC1Bytes", "\x9b" "2J\x9b" "31mEVIL\x85", "\\x9b2J\\x9b31mEVIL\\x85"},
        EscapeCase{"LatinOneLetter", "caf\xE9!", "caf\\xe9!"},
        EscapeCase{"LeadWithoutItsFollower", "\xC2" "A\xE2\x82", "\\xc2" "A\\xe2\\x82"},
        EscapeCase{"OverlongSlash", "\xC0\xAF", "\\xc0\\xaf"},
        // An overlong CSI must not pass as a letter either.
        EscapeCase{"OverlongC1", "\xE0\x82\x9B", "\\xe0\\x82\\x9b"},
        EscapeCase{"Surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        EscapeCase{"BeyondUnicode", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        EscapeCase{"FourByteLetterKept", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
