#pragma once

#include <QString>

#include "serial/SyllableChain.h"

// Qt's count of the user-perceived characters (extended grapheme clusters) of a text that grows
// at its end, as QTextBoundaryFinder gives it for the whole text, whatever pieces it came in,
// at a cost that grows with the text rather than with its square.
//
// Qt has the final word: the tally asks QTextBoundaryFinder whenever the count might reach what
// is wanted, and only a bound that can never fall below Qt's count lets it skip asking. The
// bound rests on no table of one Unicode version, only on what Qt 6.4 and 6.8 both do (.cpp).
class GraphemeTally {
public:
    // Whether Qt counts at least `wanted` characters in `text`, which is the text of the last
    // call with more appended, and `wanted` the same in every call.
    bool reaches(const QString& text, qsizetype wanted);
    // How much of the text the tally has seen; another size means the text was replaced.
    [[nodiscard]] qsizetype seen() const { return seenEnd_; }
    void reset() { *this = GraphemeTally(); }

private:
    // Adds the code points from seenEnd_ on to the bound.
    void extendBound(const QString& text);
    // Whether no Qt can start a character at the code point, given what came before it.
    [[nodiscard]] bool neverStarts(char32_t point, QChar::Script script) const;
    void noteEmoji(char32_t point, bool joined);
    // Qt's count of the whole text, from the settled boundary on.
    qsizetype count(const QString& text);

    // At least Qt's count of the text seen: Qt's own count when it was last asked, plus every
    // code unit seen since that may start a character.
    qsizetype possibleStarts_ = 0;
    // Whether the run the text ends in is of a script that Qt leaves to the general rules, and
    // whether its last code point may be a control (the start of the text counts as one).
    bool runUntailored_ = true;
    bool afterControl_ = true;
    // Whether the last code point was a prepended mark, and the last code point (for Hangul).
    bool afterPrependedMark_ = false;
    char32_t lastPoint_ = 0;
    // Until the first character of a script of its own, the text's script is open: Qt gives the
    // characters before it the script that follows, and a script that Qt segments by syllables
    // may then cut them anywhere. Both bounds are kept until it is known.
    bool scriptKnown_ = false;
    qsizetype startsIfTailored_ = 0;
    qsizetype startsIfUntailored_ = 0;
    // Where the text ends inside a syllable that Qt's syllable rules hold together (c in the .cpp).
    SyllableChain syllable_;
    // An emoji and marks (Extend*): a joiner after them makes the next emoji join too.
    bool inEmoji_ = false;
    bool emojiJoins_ = false;
    qsizetype seenEnd_ = 0;
    // The answer for the text seen, which stands while nothing is appended.
    bool reached_ = false;
    // A boundary of Qt's that later text cannot move, and Qt's count of the text before it.
    qsizetype settled_ = 0;
    qsizetype settledCount_ = 0;
};
