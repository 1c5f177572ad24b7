#include "GraphemeTally.h"

#include <QStringView>
#include <QTextBoundaryFinder>

namespace {

// How far back into a long last character the search for new boundaries starts. Whether a
// boundary falls between two characters depends on them and on little before them: only an
// emoji sequence joined across a run of marks (U+1F3F3 U+FE0F ... U+200D ...) or a run of
// regional indicators looks further back, and no real text has such runs this long.
constexpr qsizetype kLookBehind = 64;

}  // namespace

qsizetype GraphemeTally::count(const QString& text) {
    const qsizetype end = text.size();
    qsizetype from = lastStart_;
    if (seenEnd_ - lastStart_ > kLookBehind) {
        from = seenEnd_ - kLookBehind;
        if (text.at(from).isLowSurrogate()) {
            --from;
        }
    }
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, QStringView(text).sliced(from));
    for (qsizetype at = boundaries.toNextBoundary(); at != -1 && from + at < end;
         at = boundaries.toNextBoundary()) {
        // Inside the last character as it stood, nothing can break any more.
        if (from + at >= seenEnd_) {
            lastStart_ = from + at;
            ++completeCharacters_;
        }
    }
    seenEnd_ = end;
    return completeCharacters_ + (end > lastStart_ ? 1 : 0);
}
