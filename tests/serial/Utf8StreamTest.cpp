/*
 * Checks that Utf8Stream decodes a byte stream handed over in arbitrary pieces: a sequence cut at
 * a piece's end is held back and finished by the next piece, bytes that cannot start or continue a
 * sequence become U+FFFD, and reset discards whatever is held. Each case feeds its pieces in order
 * to one stream and compares the text returned for each piece.
 */
#include "serial/Utf8Stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct SplitCase {
    const char* name;
    std::vector<QByteArray> pieces;
    std::vector<QString> decoded;  // one text per piece
};

const QString kReplacement(QChar::ReplacementCharacter);

class Utf8Splits : public testing::TestWithParam<SplitCase> {};

TEST_P(Utf8Splits, DecodesEachPieceLosingNothing) {
    // One stream per case, so bytes held back in an earlier case cannot leak into this one.
    Utf8Stream stream;
    std::vector<QString> decoded;
    for (const auto& piece : GetParam().pieces) {
        decoded.push_back(stream.decode(piece));
    }
    EXPECT_EQ(decoded, GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, Utf8Splits,
    testing::Values(
        SplitCase{"Ascii", {"abc", "def"}, {"abc", "def"}},
        SplitCase{"TwoByteSplit", {"Caf\xC3", "\xA9!"}, {"Caf", QString::fromUtf8("\xC3\xA9!")}},
        SplitCase{"FourByteSplitThrice", {"\xF0", "\x9F\x93", "\xB7x"}, {"", "", QString::fromUtf8("\xF0\x9F\x93\xB7x")}},
        // A cut sequence that the next piece does not complete: one U+FFFD, and the next
        // character survives.
        SplitCase{"CutThenAscii", {"\xC3", "A"}, {"", kReplacement + "A"}},
        // Qt marks each byte of a cut sequence.
        SplitCase{"CutThenNewCharacter", {"\xE2\x82", "\xC3\xA9"}, {"", kReplacement + kReplacement + QString::fromUtf8("\xC3\xA9")}},
        SplitCase{"NeverUtf8", {"\xFF\xFE" "ok"}, {kReplacement + kReplacement + "ok"}},
        SplitCase{"StrayContinuation", {"\x80" "a"}, {kReplacement + "a"}},
        SplitCase{"ByteOrderMarkKept", {"\xEF\xBB\xBF" "x"}, {QString(QChar(0xFEFF)) + "x"}},
        SplitCase{"Nul", {QByteArray("a\0b", 3)}, {QString("a") + QChar(0) + "b"}}),
    [](const auto& info) { return info.param.name; });

TEST(Utf8Stream, ResetForgetsACutCharacter) {
    Utf8Stream stream;
    // The lone lead byte is held rather than replaced, so nothing comes out yet; without the reset
    // the following "A" would be preceded by U+FFFD, as in CutThenAscii.
    EXPECT_EQ(stream.decode("\xC3"), "");
    stream.reset();
    EXPECT_EQ(stream.decode("A"), "A");
}

}  // namespace
