#include "serial/GraphemeTally.h"

#include <QStringView>
#include <QTextBoundaryFinder>

#include <cstdint>
#include <string_view>
#include <vector>

// Why the bound never falls below Qt's count, in Qt 6.4 as in later Qt 6 releases, whatever
// Unicode version their tables follow. It rests on two things Qt does, not on Unicode's tables:
//
// (a) Qt segments from left to right. Its general rules (UAX #29) decide a boundary from the
//     code point at it and the text before it; its script runs start at a character of a script
//     of its own, and only the characters before the first such character take their script
//     from what follows; a script that Qt segments by syllables (Devanagari, Thai, Khmer, ...)
//     has its syllables read forwards, each ending where the next code point cannot continue
//     it, or (Myanmar) one code unit before that. So once the text has a character of a script
//     of its own, appending text never adds a boundary before the old end, or, in a run of a
//     script that Qt segments by syllables, before the last few code units of it: Qt's count of
//     the longer text is at most its count of the shorter one, plus those few code units, plus
//     the boundaries in what was added. Before that character, a script that Qt segments by
//     syllables may still cut the text before it anywhere (Qt 6.4.2 and 6.8.2 split a CR LF
//     there, which UAX #29 never does), so
//     until then every code unit counts as a possible start in one of two bounds.
//
// (b) In a run of a script that Qt leaves to the general rules, no version of those rules starts
//     a character at a combining mark (Mn, Me: Extend in every version) of no script of its own
//     or of a script that Qt leaves to the general rules too, a joiner (ZWJ, ZWNJ), a
//     tag or an emoji skin-tone modifier, unless a control comes right before it (GB4, GB9),
//     nor at an emoji after an emoji, its marks and a ZWJ (GB11), nor at a Hangul jamo or
//     syllable that continues the syllable before it (GB6 to GB8); after a prepended mark
//     (GB9b), at nothing but a control. A control here is any code point that one version or
//     another may class as one: Cc, Cf, line and paragraph separators, surrogates, unassigned
//     and private-use points. Taking too much for a control only makes the bound larger.
//
// (c) In a run of a script that Qt segments by its Indic syllable rules (Devanagari to Sinhala,
//     and Tibetan, alike in Qt 6.4.2 and 6.8.2), a consonant's syllable goes on through a nukta
//     and the vowel signs right after it, and through a virama right after it (or its nukta)
//     together with the consonant right after that virama (with a ZWJ between them, which
//     Sinhala needs and the others take): a conjunct or a row of signs of any length is one
//     character. Only the letters that both releases join, each to one of its own script, are
//     taken (SyllableChain.cpp); a virama of one script after a consonant of another, which Qt
//     joins too, merely counts.
//     Those rules read a syllable forwards and never end it before the last code point they
//     have seen, so a text that ends inside such a syllable needs no margin for a syllable's end
//     to move back.
//
// Every other code point may start a character, and counts with each of its code units: Qt's
// syllable rules can cut a surrogate pair. So the bound is Qt's count at the last time Qt was
// asked plus the code units since then that (b) does not rule out, and Qt is asked whenever the
// bound reaches what is wanted. A character that never ends (a letter and marks without end,
// emoji joined without end) then never reaches the bound, and Qt is not asked at all.

namespace {

// How far back a syllable rule may move the end of the last syllable once more text comes:
// Qt's Myanmar rules end a syllable before a virama that the next consonant turns out to stack
// (one code unit); the margin keeps that and the like inside the bound.
constexpr qsizetype kSyllableStepBack = 4;

// A boundary this far before the end of the text Qt looked at has seen all the text after it
// that can move it.
constexpr qsizetype kSettleDistance = 64;

struct CodePoint {
    char32_t value;
    qsizetype size;
};

CodePoint codePointAt(const QString& text, qsizetype at) {
    const QChar first = text.at(at);
    if (first.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
        return {.value = QChar::surrogateToUcs4(first, text.at(at + 1)), .size = 2};
    }
    return {.value = first.unicode(), .size = 1};
}

char32_t codePointBefore(const QString& text, qsizetype at) {
    const QChar last = text.at(at - 1);
    if (last.isLowSurrogate() && at >= 2 && text.at(at - 2).isHighSurrogate()) {
        return QChar::surrogateToUcs4(text.at(at - 2), last);
    }
    return last.unicode();
}

bool isScriptOfItsOwn(QChar::Script script) {
    return script != QChar::Script_Common && script != QChar::Script_Inherited &&
           script != QChar::Script_Unknown;
}

// Whether the running Qt leaves Thai to the general rules, as it does unless libthai can be
// loaded: with libthai, Qt 6.4.2 and 6.8.2 alike cut Thai text into libthai's cells, which start
// a character at the second of two vowel signs above and at a mark of no script of its own;
// without it, both join a Thai consonant's marks as they join Latin ones. Qt tries to load
// libthai once, at the first Thai text it segments, and keeps the outcome for the life of the
// process (installing libthai later changes nothing, nor does its dictionary), so one probe of
// the running Qt holds for every later count. The probe asks about each kind of code point
// that (a) and (b) let no character start at in a Thai run: a CR LF and emoji joined with marks
// before the first Thai letter, then every Thai mark, marks of no script of their own, the
// joiners, a skin-tone modifier and a tag after a consonant, and an emoji joined to an emoji;
// anything but the boundaries of the general rules leaves Thai to the syllable rules, which
// only costs.
bool qtLeavesThaiToGeneralRules() {
    static const bool leaves = [] {
        const std::u16string_view consonantAndMarks =
            u"\u0E01\u0E31\u0E34\u0E35\u0E36\u0E37\u0E38\u0E39\u0E3A\u0E47\u0E48\u0E49"
            u"\u0E4A\u0E4B\u0E4C\u0E4D\u0E4E\u0301\u20DD\u200D\u200C\U0001F3FB\U000E0020\u0E34";
        const std::u16string_view characters[] = {
            u"\r\n", u"\U0001F600\u0301\U0001F3FB\u200D\U0001F600", consonantAndMarks,
            u"\U0001F600\u200D\U0001F600", u"\u0E01"};
        QString text;
        std::vector<qsizetype> expected;
        for (const std::u16string_view character : characters) {
            text += QStringView(character);
            expected.push_back(text.size());
        }
        QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
        std::vector<qsizetype> found;
        for (qsizetype at = boundaries.toNextBoundary(); at > 0; at = boundaries.toNextBoundary()) {
            found.push_back(at);
        }
        return found == expected;
    }();
    return leaves;
}

// Scripts whose characters every Qt 6 segments by the general rules alone: alphabets, abjads,
// syllabaries and ideographs that no font shapes into syllables, and Lao, which Qt 6.4.2 and
// 6.8.2 leave to them too (a CR LF before a Lao letter stays one character, its marks never
// start one), and Thai where the probe above finds Qt leaving it to them. Qt's syllable rules
// are for the other scripts of South and South-East Asia (Devanagari to Sinhala, Thai, Tibetan,
// Myanmar, Khmer), and every script left out here is taken for one of them, which only costs.
bool isUntailored(QChar::Script script) {
    switch (script) {
        case QChar::Script_Latin:
        case QChar::Script_Greek:
        case QChar::Script_Cyrillic:
        case QChar::Script_Armenian:
        case QChar::Script_Hebrew:
        case QChar::Script_Arabic:
        case QChar::Script_Syriac:
        case QChar::Script_Thaana:
        case QChar::Script_Georgian:
        case QChar::Script_Hangul:
        case QChar::Script_Lao:
        case QChar::Script_Ethiopic:
        case QChar::Script_Cherokee:
        case QChar::Script_CanadianAboriginal:
        case QChar::Script_Ogham:
        case QChar::Script_Runic:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Bopomofo:
        case QChar::Script_Han:
        case QChar::Script_Yi:
            return true;
        case QChar::Script_Thai:
            return qtLeavesThaiToGeneralRules();
        default:
            return false;
    }
}

constexpr char32_t kJoiner = 0x200D;
constexpr char32_t kNonJoiner = 0x200C;

bool isMark(char32_t point) {
    const QChar::Category category = QChar::category(point);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// The prepended concatenation marks of Unicode 9.0 on (GB9b): nothing but a control starts a
// character after one.
bool isPrependedMark(char32_t point) {
    return (point >= 0x600 && point <= 0x605) || point == 0x6DD || point == 0x70F ||
           point == 0x8E2 || point == 0x110BD || point == 0x110CD;
}

bool isTag(char32_t point) {
    return point >= 0xE0020 && point <= 0xE007F;
}

bool mayBeControl(char32_t point) {
    switch (QChar::category(point)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_NotAssigned:
        case QChar::Other_PrivateUse:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return point != kJoiner && point != kNonJoiner && !isTag(point) &&
                   !isPrependedMark(point);
        default:
            return false;
    }
}

// Code points that every Unicode version since 11.0 classes as Extend or ZWJ: nothing starts
// at them but after a control (GB4, GB9).
bool isExtend(char32_t point, QChar::Script script) {
    if (point == kJoiner || point == kNonJoiner) {
        return true;
    }
    if (isTag(point)) {
        return true;
    }
    if (point >= 0x1F3FB && point <= 0x1F3FF) {  // emoji skin-tone modifiers
        return true;
    }
    const QChar::Category category = QChar::category(point);
    return (script == QChar::Script_Inherited || isUntailored(script)) &&
           (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing);
}

// Emoji that every Unicode version since 11.0 classes as Extended_Pictographic; another emoji
// is merely counted as a possible start.
bool isEmoji(char32_t point) {
    return (point >= 0x1F300 && point <= 0x1F3FA) || (point >= 0x1F400 && point <= 0x1F53D) ||
           (point >= 0x1F546 && point <= 0x1F64F) || (point >= 0x1F680 && point <= 0x1F6FF) ||
           (point >= 0x1F90C && point <= 0x1F93A) || (point >= 0x1F93C && point <= 0x1F945) ||
           (point >= 0x1F947 && point <= 0x1F9FF);
}

// Hangul jamo and syllables by the Hangul_Syllable_Type that Unicode has given them since 5.2.
enum class Jamo : std::uint8_t { None, Leading, Vowel, Trailing, SyllableLV, SyllableLVT };

Jamo jamoOf(char32_t point) {
    if ((point >= 0x1100 && point <= 0x115F) || (point >= 0xA960 && point <= 0xA97C)) {
        return Jamo::Leading;
    }
    if ((point >= 0x1160 && point <= 0x11A7) || (point >= 0xD7B0 && point <= 0xD7C6)) {
        return Jamo::Vowel;
    }
    if ((point >= 0x11A8 && point <= 0x11FF) || (point >= 0xD7CB && point <= 0xD7FB)) {
        return Jamo::Trailing;
    }
    if (point >= 0xAC00 && point <= 0xD7A3) {
        return (point - 0xAC00) % 28 == 0 ? Jamo::SyllableLV : Jamo::SyllableLVT;
    }
    return Jamo::None;
}

// GB6, GB7, GB8.
bool jamoJoins(Jamo before, Jamo after) {
    switch (before) {
        case Jamo::Leading:
            return after != Jamo::None && after != Jamo::Trailing;
        case Jamo::Vowel:
        case Jamo::SyllableLV:
            return after == Jamo::Vowel || after == Jamo::Trailing;
        case Jamo::Trailing:
        case Jamo::SyllableLVT:
            return after == Jamo::Trailing;
        case Jamo::None:
            break;
    }
    return false;
}

// A letter or digit of a script of its own. Qt's script runs start at such a character, or go
// on through it when it is of the run's script; a mark (Mn, Mc, Me) instead stays in the run of
// the letter before it, whatever its own script.
bool isLetterOfItsOwnScript(char32_t point) {
    const QChar::Category category = QChar::category(point);
    const bool letterOrDigit =
        (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Titlecase) ||
        category == QChar::Letter_Other || category == QChar::Number_DecimalDigit;
    return letterOrDigit && isScriptOfItsOwn(QChar::script(point));
}

// The invariant of a settled boundary: Qt's count of the whole text is its count of the text
// before the boundary plus its count of the text after it alone, now and for any text appended.
// It holds at a boundary of Qt's between two letters or digits that each have a script of their
// own. The letter before it fixes the run the text before it ends in, so that text segments
// alike whatever follows; the letter after it is where a run of its script starts or goes on,
// in the whole text as in the text after it alone, and a run's syllables are read forwards from
// a boundary, so the text after it segments alike too; no rule of UAX #29 that joins across a
// boundary (emoji after a joiner, regional indicators in pairs, a prepended mark) looks back
// past a letter. A mark there would not do: cut off, a mark of its own script starts a run of
// that script, which Qt segments by other rules than the run of the letter before it that the
// whole text keeps it in.
bool canSettleAt(const QString& text, qsizetype at) {
    return isLetterOfItsOwnScript(codePointBefore(text, at)) &&
           isLetterOfItsOwnScript(codePointAt(text, at).value);
}

}  // namespace

bool GraphemeTally::reaches(const QString& text, qsizetype wanted) {
    if (text.size() == seenEnd_) {
        return reached_;  // a read that decoded to nothing: a character cut in two, or none
    }
    extendBound(text);
    qsizetype& bound = scriptKnown_ ? possibleStarts_ : startsIfUntailored_;
    if (bound >= wanted) {
        // By (a), Qt's count now is a bound for the text to come, with the possible starts added.
        const qsizetype counted = count(text);
        const bool endsStill = runUntailored_ || syllable_.isOpen();
        bound = counted + (endsStill ? 0 : kSyllableStepBack);
        reached_ = counted >= wanted;
    }
    return reached_;
}

void GraphemeTally::extendBound(const QString& text) {
    for (qsizetype at = seenEnd_; at < text.size();) {
        const CodePoint point = codePointAt(text, at);
        at += point.size;
        const QChar::Script script = QChar::script(point.value);
        if (!scriptKnown_ && isScriptOfItsOwn(script)) {
            scriptKnown_ = true;
            possibleStarts_ = isUntailored(script) ? startsIfUntailored_ : startsIfTailored_;
            runUntailored_ = isUntailored(script);
        } else if (isScriptOfItsOwn(script)) {
            // A mark keeps the run it is in; taking it for the start of another only costs.
            runUntailored_ = isUntailored(script) && (runUntailored_ || !isMark(point.value));
        }
        const bool joins = syllable_.continues(point.value) || neverStarts(point.value, script);
        syllable_.note(point.value);
        noteEmoji(point.value, joins);
        afterControl_ = mayBeControl(point.value);
        afterPrependedMark_ = isPrependedMark(point.value);
        lastPoint_ = point.value;
        const qsizetype starts = joins ? 0 : point.size;
        if (scriptKnown_) {
            possibleStarts_ += starts;
        } else {
            startsIfTailored_ += point.size;
            startsIfUntailored_ += starts;
        }
    }
    seenEnd_ = text.size();
}

bool GraphemeTally::neverStarts(char32_t point, QChar::Script script) const {
    if (!runUntailored_) {
        return false;
    }
    if (afterPrependedMark_) {
        return !mayBeControl(point);
    }
    return !afterControl_ && (isExtend(point, script) || (emojiJoins_ && isEmoji(point)) ||
                              jamoJoins(jamoOf(lastPoint_), jamoOf(point)));
}

void GraphemeTally::noteEmoji(char32_t point, bool joined) {
    emojiJoins_ = inEmoji_ && point == kJoiner;
    inEmoji_ = isEmoji(point) || (inEmoji_ && joined && point != kJoiner);
}

qsizetype GraphemeTally::count(const QString& text) {
    const QStringView rest = QStringView(text).sliced(settled_);
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, rest);
    qsizetype counted = settledCount_;
    qsizetype nextSettled = settled_;
    qsizetype nextSettledCount = settledCount_;
    for (qsizetype at = boundaries.toNextBoundary(); at > 0; at = boundaries.toNextBoundary()) {
        ++counted;
        const qsizetype inText = settled_ + at;
        if (inText + kSettleDistance <= text.size() && canSettleAt(text, inText)) {
            nextSettled = inText;
            nextSettledCount = counted;
        }
    }
    settled_ = nextSettled;
    settledCount_ = nextSettledCount;
    return counted;
}
