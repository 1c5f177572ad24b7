#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

// Decodes UTF-8 that arrives in pieces. A character cut at the end of a piece waits for the
// rest; bytes that can never be UTF-8 become U+FFFD. Nothing is dropped.
//
// Qt's own stateful decoder is not used for the carrying: after a cut sequence that the next
// piece does not complete, it swallows that piece's first character. Seen in Qt 6.4.2 (Debian
// 12) and still in 6.8.2 (Debian 13); no Qt bug number is known for it. Once a Qt release keeps
// the character, its decoder can carry the cut sequence: the case CutThenAscii of Utf8Splits tells.
class Utf8Stream {
public:
    QString decode(QByteArrayView piece);
    void reset() { pending_.clear(); }

private:
    QByteArray pending_;
    QStringDecoder decoder_{QStringDecoder::Utf8,
                            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
};
