#pragma once

#include <QString>
#include <QTextBoundaryFinder>

// Qt's own count of the user-perceived characters of the whole text: the measure a reply is
// judged by, however it was read.
inline qsizetype qtCharacterCount(const QString& text) {
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (boundaries.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}
