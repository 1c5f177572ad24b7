#include "GraphemeTally.h"

#include <QStringView>
#include <QTextBoundaryFinder>

namespace {

// How far back into a long last character the search for new boundaries starts. Whether a
// boundary falls between two characters depends on them and, for one rule only, on more
// before them: an emoji, marks and a joiner join the emoji that follows. Whether the text ends
// in an emoji and marks (a joiner after them aside) is kept, and an emoji put in front of the
// window stands for it.
constexpr qsizetype kLookBehind = 64;

const QString kEmoji = QString::fromUtf8("\xF0\x9F\x91\x8D");  // U+1F44D
constexpr QChar kJoiner{0x200D};

}  // namespace

qsizetype GraphemeTally::count(const QString& text) {
    const qsizetype end = text.size();
    qsizetype from = lastStart_;
    QString window;
    if (seenEnd_ - lastStart_ > kLookBehind) {
        from = seenEnd_ - kLookBehind;
        if (text.at(from).isLowSurrogate()) {
            --from;
        }
        if (endsInEmojiAndMarks_) {
            window = kEmoji;
        }
    }
    const qsizetype shift = from - window.size();  // a position in the window, in the text
    window += QStringView(text).sliced(from);
    // The probe: a joiner and an emoji join the text's end only if it is an emoji and marks.
    if (end == 0 || text.at(end - 1) != kJoiner) {
        window += kJoiner;
    }
    const qsizetype probe = window.size();
    window += kEmoji;

    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, window);
    endsInEmojiAndMarks_ = true;
    for (qsizetype at = boundaries.toNextBoundary(); at != -1; at = boundaries.toNextBoundary()) {
        // Inside the last character as it stood nothing can break any more, and the probe
        // counts for nothing.
        if (shift + at >= seenEnd_ && shift + at < end) {
            lastStart_ = shift + at;
            ++completeCharacters_;
        }
        if (at == probe) {
            endsInEmojiAndMarks_ = false;
        }
    }
    seenEnd_ = end;
    return completeCharacters_ + (end > lastStart_ ? 1 : 0);
}
