#include "Console.h"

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
        EscapeCase{"LeadByteAtTheEnd", "x\xC2", "x\xC2"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
