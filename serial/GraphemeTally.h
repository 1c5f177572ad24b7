#pragma once

#include <QString>

// Qt's count of the user-perceived characters (extended grapheme clusters) of a text that grows
// at its end, as QTextBoundaryFinder gives it for the whole text, whatever pieces it came in,
// at a cost that grows with the text rather than with its square.
//
// Qt's count of the whole is not the sum of the counts of its pieces, and not always that of a
// window around the newest piece either: where a complex script follows, Qt 6.4 splits a CR LF
// that it keeps whole before Latin text, deciding by text that comes later. So the count is Qt's
// own, over the text from the last settled boundary on (see settle), and it is taken only when
// a cheap bound says the text may have enough characters.
class GraphemeTally {
public:
    // Whether Qt counts at least `wanted` characters in `text`, which is the text of the last
    // call with more appended.
    bool reaches(const QString& text, qsizetype wanted);
    // How much of the text the tally has seen; another size means the text was replaced.
    [[nodiscard]] qsizetype seen() const { return seenEnd_; }
    void reset() { *this = GraphemeTally(); }

private:
    // Adds the code points from seenEnd_ on to the bound.
    void extendBound(const QString& text);
    // Whether the code point joins the character before it, in a run that Qt does not tailor.
    [[nodiscard]] bool joinsUntailored(char32_t point, QChar::Script script) const;
    void noteEmoji(char32_t point, bool joined);
    // Qt's count of the whole text, from the settled boundary on.
    qsizetype count(const QString& text);

    // At least Qt's count of the text seen: every code point that may start a character. A
    // combining mark of no script of its own, in a run of a script that Qt does not tailor and
    // not after a control, never does.
    qsizetype possibleStarts_ = 0;
    bool marksJoin_ = false;
    // Until the first character of a script of its own, the text's script is open: Qt gives the
    // marks and signs before it the script that follows. Both counts are kept until it is known;
    // until then Qt's count is at most the untailored one.
    bool scriptKnown_ = false;
    qsizetype startsIfTailored_ = 0;
    qsizetype startsIfUntailored_ = 0;
    // An emoji, marks and a joiner: an emoji after them joins the character.
    bool emojiJoins_ = false;
    bool inEmoji_ = false;
    qsizetype seenEnd_ = 0;
    // A boundary of Qt's that later text cannot move, and Qt's count of the text before it.
    qsizetype settled_ = 0;
    qsizetype settledCount_ = 0;
};
