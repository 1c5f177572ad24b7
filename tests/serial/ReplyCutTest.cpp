// A reply must not depend on how the reads cut the device's text: it goes out as soon as Qt's
// count of the line reaches 23, and not before.

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serial/SerialPortHandler.h"
#include "tests/support/QtCharacterCount.h"
#include "tests/support/StdoutCapture.h"

namespace {

// What the handler must hand on after each read: the line so far once Qt counts 23 in it.
std::vector<QString> expectedReplies(const std::vector<std::string>& reads) {
    std::vector<QString> replies;
    // The texts are valid UTF-8: a character cut by a read waits for its end.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString line;
    for (const std::string& read : reads) {
        line += decoder.decode(QByteArrayView(read.data(), static_cast<qsizetype>(read.size())));
        if (qtCharacterCount(line) >= SerialPortHandler::kReplyLength) {
            replies.push_back(std::exchange(line, QString()));
        }
    }
    return replies;
}

struct CutCase {
    const char* name;
    std::string text;
};

void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.name;
}

std::string repeated(std::string_view unit, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += unit;
    }
    return text;
}

// Khmer sign U+17CB (S), Lao tone mark U+0EC8 (L), Kaithi letters KA (K) and KHA (H), spelled
// by one letter each.
std::string khmerLaoKaithi(std::string_view spelling) {
    std::string text;
    for (const char letter : spelling) {
        switch (letter) {
            case 'S':
                text += "\xE1\x9F\x8B";
                break;
            case 'L':
                text += "\xE0\xBB\x88";
                break;
            case 'K':
                text += "\xF0\x91\x82\x83";
                break;
            default:
                text += "\xF0\x91\x82\x84";
        }
    }
    return text;
}

class Assembly : public testing::Test {
protected:
    std::vector<QString> deliver(const std::vector<std::string>& reads) {
        DeviceRegistry registry;
        SerialPortHandler handler(registry);
        SerialPort port("/dev/null", "cut", {1, 3});
        std::vector<QString> replies;
        handler.onDataReceived = [&](const QString& reply) { replies.push_back(reply); };
        for (const std::string& read : reads) {
            handler.portDidReceiveData(
                port, QByteArrayView(read.data(), static_cast<qsizetype>(read.size())));
        }
        return replies;
    }

    StdoutCapture console;  // keeps the "Data received:" lines off the test log
};

class CutAnywhere : public Assembly, public testing::WithParamInterface<CutCase> {};

// Every cut into two reads, and every cut into three.
TEST_P(CutAnywhere, ReplyComesWhenQtCountsTwentyThree) {
    const std::string& text = GetParam().text;
    for (std::size_t first = 1; first < text.size(); ++first) {
        for (std::size_t second = first; second < text.size(); ++second) {
            std::vector<std::string> reads{text.substr(0, first)};
            if (second > first) {
                reads.push_back(text.substr(first, second - first));
            }
            reads.push_back(text.substr(second));
            SCOPED_TRACE("cut at " + std::to_string(first) + " and " + std::to_string(second));
            ASSERT_EQ(deliver(reads), expectedReplies(reads));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CutAnywhere,
    testing::Values(
        // 23 by Qt's count: Qt splits the CR LF before Devanagari, but not before Latin text
        // (Qt 6.4.2 and 6.8.2).
        CutCase{"CrLfBeforeDevanagari",
                "\r\n\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87"
                " OK abcdefghijklmn"},
        CutCase{"CrLfBeforeThai",
                "\r\n\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5"
                " OK abcdefghijklm"},
        CutCase{"CrLfAfterDevanagari",
                "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87"
                "\r\n\r\nOK abcdefghijklm"},
        CutCase{"PlainWithCrLf", "Upload OK, checksum 0\r\n!"},
        // Emoji joined by joiners, a joiner before a letter, which does not join.
        CutCase{"EmojiJoinedAndNot",
                "\xF0\x9F\x91\x8D\xE2\x80\x8D\xF0\x9F\x91\x8D\xCC\x81\xE2\x80\x8D\xF0\x9F\x98\x80"
                "\xE2\x80\x8D"
                "a\xE2\x80\x8D\xF0\x9F\x91\x8D \xCC\x81\xCC\x81\r\nOK abcdefghijklmno"},
        CutCase{"MarksAndEmoji",
                "a\xCC\x81\xCC\x81 \xF0\x9F\x91\x8D\xE2\x80\x8D\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
                " e\xCC\x81 \xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7 OK abcdefghijkl"},
        // A format character or a separator is a control to Unicode's rules: the mark after it
        // starts a character of its own. 23 characters by Qt's count, each of these.
        CutCase{"SoftHyphensBeforeMarks",
                "A\xC2\xAD\xCC\x81\xC2\xAD\xCC\x81\xC2\xAD\xCC\x81\xC2\xAD\xCC\x81\xC2\xAD\xCC\x81"
                "\xC2\xAD\xCC\x81\xC2\xAD\xCC\x81\xC2\xAD\xCC\x81\xC2\xAD\xCC\x81\xC2\xAD\xCC\x81\xC2"
                "\xAD\xCC\x81"},
        CutCase{"ByteOrderMarksBeforeMarks",
                "VARNOK ok\xEF\xBB\xBF\xCC\x81\xEF\xBB\xBF\xCC\x81\xEF\xBB\xBF\xCC\x81\xEF\xBB\xBF"
                "\xCC\x81\xEF\xBB\xBF\xCC\x81\xEF\xBB\xBF\xCC\x81\xEF\xBB\xBF\xCC\x81"},
        CutCase{"FormatsAndSeparatorsBeforeMarks",
                "ok \xE2\x80\x8B\xCC\x81\xE2\x81\xA0\xCC\x81\xE2\x80\x8E\xCC\x81\xE2\x80\xA8\xCC\x81"
                "\xE2\x80\xA9\xCC\x81\xD8\x9C\xCC\x81\xF3\xA0\x80\x81\xCC\x81\xE1\xA0\x8E\xCC\x81\xEF"
                "\xBF\xB9\xCC\x81\xE2\x81\xA5\xCC\x81"},
        // Two joiners between emoji: each emoji starts a character of its own. 23 by Qt.
        CutCase{"EmojiJoinedByTwoJoiners",
                "\xF0\x9F\x91\x8D\xE2\x80\x8D\xE2\x80\x8D\xF0\x9F\x91\x8D\xE2\x80\x8D\xE2\x80\x8D\xF0"
                "\x9F\x91\x8D\xE2\x80\x8D\xE2\x80\x8D\xF0\x9F\x91\x8D\xE2\x80\x8D\xE2\x80\x8D\xF0\x9F"
                "\x91\x8D\xE2\x80\x8D\xE2\x80\x8D\xF0\x9F\x91\x8D\xE2\x80\x8D\xE2\x80\x8D\xF0\x9F\x91"
                "\x8D\xE2\x80\x8D\xE2\x80\x8D\xF0\x9F\x91\x8D\xE2\x80\x8D\xE2\x80\x8D\xF0\x9F\x91\x8D"
                "\xE2\x80\x8D\xE2\x80\x8D\xF0\x9F\x91\x8D\xE2\x80\x8D\xE2\x80\x8D\xF0\x9F\x91\x8D\xE2"
                "\x80\x8D\xE2\x80\x8D\xF0\x9F\x91\x8D OK abcdefg"},
        // Prepended marks, Hangul jamo and syllables that join, and others that do not (a
        // prepended mark before CR LF, Kaithi's before Devanagari): 23 by Qt's count.
        CutCase{"PrependedMarksAndHangul",
                "\xD8\x80\xD8\x80\xD9\xA1\xE1\x84\x80\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8\xE1\x85\x9F"
                "\xE1\x85\xA0\xEA\xB0\x80\xE1\x86\xA8\xEA\xB0\x81\xE1\x86\xA8\xE1\x86\xA8\xD8\x80\r\n"
                "\xF0\x91\x82\xBD\xE0\xA4\x95\xE1\x85\xA1\xE1\x84\x80\xD8\x80\xCC\x81 okabcdefgh"},
        // Myanmar consonants stacked by viramas: a virama that ended the text starts a syllable
        // of its own once a consonant follows. 23 by Qt's count.
        CutCase{"MyanmarStackedConsonants",
                "Za\xE1\x80\x80\xE1\x80\xB9\xE1\x80\x80\xE1\x80\xB9\xE1\x80\x80\xE1\x80\xB9\xE1\x80"
                "\x80\xE1\x80\xB9\xE1\x80\x80\xE1\x80\xB9\xE1\x80\x80\xE1\x80\xB9\xE1\x80\x80\xE1\x80"
                "\xB9\xE1\x80\x80\xE1\x80\xB9\xE1\x80\x80\xE1\x80\xB9\xE1\x80\x80\xE1\x80\xB9\xE1\x80"
                "\x80\xE1\x80\xB9\xCC\x81 ok abcde"},
        // Hangul behind a filler, a tagged flag, conjuncts of Devanagari and Khmer, regional
        // indicators, Hebrew points, marks after a format character: 23 by Qt's count.
        CutCase{"MixedScriptsAndFormats",
                "\xE3\x85\xA4\xE1\x84\x80\xE1\x85\xA1\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2"
                "\xF3\xA0\x81\xBF\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE1\x9E\x80\xE1\x9F\x92\xE1\x9E"
                "\x80\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9\xD7\x90\xD6\xB0\xD6\xBF\xEF\xBE"
                "\xA0\xCC\x81x\xCC\x81\xCC\x88\xC2\xAD\xCC\x81 ok1234"},
        // Marks of one script after a letter of another: Qt keeps them in the letter's run and
        // segments them by its rules, but cut off from it a mark starts a run of its own script.
        // Myanmar's U+102C starts a character after a Latin letter; then skin tones or joiners,
        // which a Myanmar run would cut apart. Qt counts 3, 5 and 2.
        CutCase{"MyanmarVowelsThenSkinTones",
                "a\xE1\x80\xAC\xE1\x80\xAC" + repeated("\xF0\x9F\x8F\xBF", 100)},
        CutCase{"MyanmarVowelsThenJoiners",
                "ab\xE1\x80\xAC\xE1\x80\xAC\xE1\x80\xAC" + repeated("\xE2\x80\x8D", 200)},
        CutCase{"KaithiPrependedMarkThenMyanmarVowels",
                "\xF0\x91\x82\xBD\xE1\x80\xAC\xE1\x80\xAC" + repeated("\xF0\x9F\x8F\xBF", 100)},
        // Khmer and Lao marks among Kaithi letters: 23 by Qt's count.
        CutCase{"KhmerAndLaoMarksWithKaithi",
                khmerLaoKaithi("SLLLKKKHLKHHLLLLKLSHLLSKSSHKSLSLSSLHKHLSKSSHSLHSK")},
        // Devanagari conjuncts, and what ends one or starts a character inside one: a second
        // virama, a vowel sign, ZWJ and ZWNJ, a nukta, a danda, a virama after a Latin letter,
        // a Malayalam conjunct, and at the end, where no later count of Qt's makes up for a
        // start taken for none, two viramas and a consonant after a conjunct. 23 by Qt's count.
        CutCase{"DevanagariConjunctsAndTheirEnds",
                "okabc \xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA5\x8D\xE0"
                "\xA5\x8D\xE0\xA4\x95\xE0\xA4\xBF\xE0\xA5\x8D\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D\xE0"
                "\xA4\x95\xE0\xA5\x8D\xE2\x80\x8C\xE0\xA4\x95\xE0\xA4\x95\xE0\xA4\xBC\xE0\xA5\x8D\xE0"
                "\xA4\x95\xE0\xA4\xB0\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x8D\xE0\xA5\xA4"
                "a\xE0\xA5\x8D\xE0\xA4\x95\xE0\xB4\x95\xE0\xB5\x8D\xE0\xA4\x95\xE0\xA4\x95\xE0\xA5"
                "\x8D\xE0\xA5\x8D\xE0\xA5\x8D\xE0\xA4\x95"},
        // A conjunct in each of the other Indic scripts, and what ends one: a vowel sign and a
        // consonant after it, a ZWJ that keeps it and a ZWNJ that ends it, a virama after a vowel
        // sign, a consonant of another script after a virama, a virama of another script after a
        // consonant (Qt joins it), two viramas. 23 by Qt's count, the last a Bengali ka that no
        // Devanagari virama joins.
        CutCase{"IndicConjunctsAndWhatEndsThem",
                "ok\xE0\xA6\x95\xE0\xA7\x8D\xE0\xA6\x95\xE0\xA7\x8D\xE0\xA6\xB7\xE0\xA6\xBE\xE0\xA6"
                "\x95\xE0\xA8\x95\xE0\xA9\x8D\xE0\xA8\xB9\xE0\xA8\xBF\xE0\xAA\x95\xE0\xAB\x8D\xE2"
                "\x80\x8D\xE0\xAA\x95\xE0\xAC\x95\xE0\xAD\x8D\xE2\x80\x8C\xE0\xAC\x95\xE0\xAE\x95"
                "\xE0\xAF\x8D\xE0\xAE\xB7\xE0\xAE\xBF\xE0\xAF\x8D\xE0\xB0\x95\xE0\xB0\xBE\xE0\xB1"
                "\x8D\xE0\xB0\x95\xE0\xB2\x95\xE0\xB3\x8D\xE0\xA4\x95\xE0\xB4\x95\xE0\xA7\x8D\xE0"
                "\xB4\x95\xE0\xB5\x8D\xE0\xB5\x8D\xE0\xB4\x95xyz\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA6"
                "\x95"},
        // Sinhala's al-lakuna, which joins only through a ZWJ after it; Tibetan subjoined letters
        // and signs, a halanta, which ends the stack, and subjoined letters after a tsheg; Lao
        // marks. 23 by Qt's count, the last a Tibetan consonant after a halanta.
        CutCase{"SinhalaTibetanAndLao",
                "ok\xE0\xB6\x9A\xE0\xB7\x8A\xE0\xB6\x9A\xE0\xB7\x8A\xE2\x80\x8D\xE0\xB6\xBB\xE0\xB7"
                "\x92\xE0\xB7\x92\xE0\xB6\xA7\xE2\x80\x8D\xE0\xB7\x8A\xE0\xB6\x9A\xE0\xBD\x80\xE0"
                "\xBE\x90\xE0\xBE\xB1\xE0\xBD\xB1\xE0\xBD\xB2\xE0\xBE\x84\xE0\xBD\x81\xE0\xBE\x90"
                "\xE0\xBC\x8B\xE0\xBE\x90\xE0\xBE\x90\xE0\xBA\x81\xE0\xBB\x88\xE0\xBB\x88\xE0\xBA"
                "\xB1\xE0\xBA\x82\xCC\x81\xE0\xBA\xB3"
                "abcdefg\xE0\xBD\x80\xE0\xBE\x90\xE0\xBE\x84\xE0\xBD\x81"},
        // A Thai consonant with every Thai mark, marks of no script of their own, the joiners,
        // a skin-tone modifier and a tag, then 20 letters: 23 by Qt's count where Qt leaves Thai
        // to the general rules, 23 long before the letters where Qt cuts Thai into libthai's
        // cells (a second vowel sign above, a mark of no script of its own).
        CutCase{"ThaiConsonantWithEveryKindOfMark",
                "ok\xE0\xB8\x81\xE0\xB8\xB1\xE0\xB8\xB4\xE0\xB8\xB5\xE0\xB8\xB6\xE0\xB8\xB7"
                "\xE0\xB8\xB8\xE0\xB8\xB9\xE0\xB8\xBA\xE0\xB9\x87\xE0\xB9\x88\xE0\xB9\x89"
                "\xE0\xB9\x8A\xE0\xB9\x8B\xE0\xB9\x8C\xE0\xB9\x8D\xE0\xB9\x8E\xCC\x81\xE2"
                "\x83\x9D\xE2\x80\x8D\xE2\x80\x8C\xF0\x9F\x8F\xBB\xF3\xA0\x80\xA0"
                "abcdefghijklmnopqrst"},
        // Qt's count reaches 23 at the first consonant of a Tamil conjunct that goes on: the
        // next line starts inside it.
        CutCase{"CountReachesTwentyThreeInsideAConjunct",
                "abcdefghijklmnopqrstuv" + repeated("\xE0\xAE\x95\xE0\xAF\x8D", 12) +
                    "\xE0\xAE\x95"},
        // After 21 letters, a syllable and, last, the code point that starts the 23rd character:
        // a virama after a vowel sign, a Bengali consonant after a Devanagari virama, a Sinhala
        // consonant after an al-lakuna without a ZWJ, a Tibetan consonant after a halanta, a
        // second Thai vowel sign above where Qt cuts Thai into libthai's cells, a second nukta (after 20 letters and a conjunct of consonants with nuktas).
        CutCase{"ViramaAfterAVowelSignAtTheEnd",
                "abcdefghijklmnopqrstu\xE0\xA4\x95\xE0\xA5\x81\xE0\xA5\x8D"},
        CutCase{"ConsonantOfAnotherScriptAfterAViramaAtTheEnd",
                "abcdefghijklmnopqrstu\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA6\x95"},
        CutCase{"SinhalaConsonantAfterAViramaAtTheEnd",
                "abcdefghijklmnopqrstu\xE0\xB6\x9A\xE0\xB7\x8A\xE0\xB6\x9A"},
        CutCase{"TibetanConsonantAfterAHalantaAtTheEnd",
                "abcdefghijklmnopqrstu\xE0\xBD\x80\xE0\xBE\x90\xE0\xBE\x84\xE0\xBD\x81"},
        CutCase{"SecondThaiVowelSignAboveAtTheEnd",
                "abcdefghijklmnopqrstu\xE0\xB8\x81\xE0\xB8\xB4\xE0\xB8\xB4"},
        CutCase{"SecondNuktaAtTheEnd",
                "abcdefghijklmnopqrst\xE0\xA6\x95\xE0\xA6\xBC\xE0\xA7\x8D\xE0\xA6\x95\xE0\xA6\xBC"
                "\xE0\xA6\x95\xE0\xA6\xBC\xE0\xA6\xBC"}),
    [](const auto& info) { return info.param.name; });

// Random texts of pieces that Qt segments in unusual ways, cut at random: with Devanagari or
// Thai after CR LF, some 5 % of such texts came out late before the mend.
TEST_F(Assembly, RandomTextsAndCuts) {
    const std::string pieces[] = {"\r\n",
                                  "\r",
                                  "\n",
                                  "OK ",
                                  "a",
                                  "\xCC\x81",
                                  "\xE0\xA4\xA8\xE0\xA4\xAE",
                                  "\xE0\xA4\x95\xE0\xA5\x8D",
                                  "\xE0\xB8\xAA\xE0\xB8\xB1",
                                  "\xE2\x80\x8D",
                                  "\xF0\x9F\x91\x8D",
                                  "\xF0\x9F\x87\xA9",
                                  " ",
                                  "\x07"};
    std::mt19937 random(17);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int count = 10 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            text += pieces[random() % std::size(pieces)];
        }
        std::vector<std::string> reads;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t size = std::min<std::size_t>(1 + random() % 12, text.size() - at);
            reads.push_back(text.substr(at, size));
            at += size;
        }
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(deliver(reads), expectedReplies(reads));
    }
}

}  // namespace
