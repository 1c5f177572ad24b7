#include "GraphemeTally.h"

#include <QStringView>
#include <QTextBoundaryFinder>

namespace {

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

// Scripts whose characters Qt segments by the general rules alone.
bool isUntailored(QChar::Script script) {
    return script == QChar::Script_Latin || script == QChar::Script_Greek ||
           script == QChar::Script_Cyrillic;
}

constexpr char32_t kJoiner = 0x200D;

// Blocks made of emoji and their modifiers only; another emoji is merely counted as a start.
bool isEmoji(char32_t point) {
    return (point >= 0x1F300 && point <= 0x1F64F) || (point >= 0x1F680 && point <= 0x1F6FF) ||
           (point >= 0x1F900 && point <= 0x1F9FF);
}

// Both sides of the boundary in one script of its own: the text after it starts a script run
// of its own in the whole text as in what follows it alone, and no rule joins across it.
bool canSettleAt(const QString& text, qsizetype at) {
    const QChar::Script before = QChar::script(codePointBefore(text, at));
    return isScriptOfItsOwn(before) && before == QChar::script(codePointAt(text, at).value);
}

}  // namespace

bool GraphemeTally::reaches(const QString& text, qsizetype wanted) {
    extendBound(text);
    const qsizetype bound = possibleStarts_ + (scriptKnown_ ? 0 : startsIfUntailored_);
    return bound >= wanted && count(text) >= wanted;
}

void GraphemeTally::extendBound(const QString& text) {
    for (qsizetype at = seenEnd_; at < text.size();) {
        const CodePoint point = codePointAt(text, at);
        at += point.size;
        const QChar::Script script = QChar::script(point.value);
        const bool control = QChar::category(point.value) == QChar::Other_Control;
        if (!scriptKnown_ && isScriptOfItsOwn(script)) {
            scriptKnown_ = true;
            possibleStarts_ += isUntailored(script) ? startsIfUntailored_ : startsIfTailored_;
        }
        const bool joins = joinsUntailored(point.value, script);
        noteEmoji(point.value, joins);
        // Qt may even split the two halves of a surrogate pair (a lone regional indicator after
        // Thai), so each half may start a character.
        if (!scriptKnown_) {
            startsIfTailored_ += point.size;
            startsIfUntailored_ += joins ? 0 : point.size;
            marksJoin_ = !control;
            continue;
        }
        if (joins) {
            continue;
        }
        possibleStarts_ += point.size;
        if (control) {
            marksJoin_ = false;
        } else if (script != QChar::Script_Common) {
            // Common characters take the script of the run they are in.
            marksJoin_ = isUntailored(script);
        }
    }
    seenEnd_ = text.size();
}

bool GraphemeTally::joinsUntailored(char32_t point, QChar::Script script) const {
    return marksJoin_ && (script == QChar::Script_Inherited || (emojiJoins_ && isEmoji(point)));
}

void GraphemeTally::noteEmoji(char32_t point, bool joined) {
    if (isEmoji(point)) {
        inEmoji_ = true;
    } else if (!joined) {
        inEmoji_ = false;
    }
    emojiJoins_ = inEmoji_ && point == kJoiner;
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
