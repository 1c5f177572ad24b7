#pragma once

#include <QString>

// Counts the user-perceived characters (extended grapheme clusters) of a text that grows at
// its end, looking at what each piece adds rather than at the whole text again: a text that
// never completes a character ("a" and combining marks without end) costs what it adds.
class GraphemeTally {
public:
    // The characters of `text`, which is the text of the last call with more appended.
    qsizetype count(const QString& text);
    // How much of the text the tally has seen; another size means the text was replaced.
    [[nodiscard]] qsizetype seen() const { return seenEnd_; }
    void reset() { *this = GraphemeTally(); }

private:
    // Where the last character begins: text added later may still extend it. Every boundary
    // before it lies between two characters already seen and cannot move.
    qsizetype lastStart_ = 0;
    qsizetype completeCharacters_ = 0;
    qsizetype seenEnd_ = 0;
    // Whether an emoji would still join the text's end, after a joiner if there is none.
    bool endsInEmojiAndMarks_ = false;
};
