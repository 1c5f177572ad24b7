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
        EscapeCase{"FourByteLetterKept", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        // Format characters and separators: before the mend they passed, and a holder named
        // "\u202Enimda" turned "(process 42)" round, a tag spelt text that no one could see.
        EscapeCase{"BidiOverrides", "\u202A\u202B\u202C\u202D\u202Enimda (process 42)",
                   "\\u202a\\u202b\\u202c\\u202d\\u202enimda (process 42)"},
        EscapeCase{"BidiIsolates", "\u2066a\u2067b\u2068c\u2069", "\\u2066a\\u2067b\\u2068c\\u2069"},
        EscapeCase{"DirectionMarks", "\u200Ea\u200Fb\u061Cc", "\\u200ea\\u200fb\\u061cc"},
        EscapeCase{"Invisible", "a\u200Bb\u2060c\uFEFFd\u00ADe", "a\\u200bb\\u2060c\\ufeffd\\u00ade"},
        EscapeCase{"LineAndParagraphSeparators", "a\u2028b\u2029", "a\\u2028b\\u2029"},
        EscapeCase{"Tags", "x\U000E0041\U000E007F", "x\\U000e0041\\U000e007f"},
        EscapeCase{"InterlinearAnnotation", "\uFFF9a\uFFFAb\uFFFB", "\\ufff9a\\ufffab\\ufffb"},
        // The joiners stay where they join two characters that are drawn: an emoji sequence,
        // a Persian word; elsewhere they draw and join nothing.
        EscapeCase{"JoinersInsideEmojiKept", "\U0001F469\u200D\U0001F4BB \u2764\uFE0F\u200D\U0001F525",
                   "\U0001F469\u200D\U0001F4BB \u2764\uFE0F\u200D\U0001F525"},
        EscapeCase{"NonJoinerInsideAWordKept", "\u0645\u06CC\u200C\u062E", "\u0645\u06CC\u200C\u062E"},
        EscapeCase{"JoinersAtTheEdgesEscaped", "\u200Da \u200Cb\u200D\u200Dc\u200D",
                   "\\u200da \\u200cb\\u200d\\u200dc\\u200d"},
        EscapeCase{"VariationSelectorAndMarksKept", "\u2764\uFE0Fe\u0301", "\u2764\uFE0Fe\u0301"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
