#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

// Decodes UTF-8 that arrives in pieces. A character cut at the end of a piece waits for the
// rest; bytes that can never be UTF-8 become U+FFFD. Nothing is dropped.
//
// Qt 6.4's own stateful decoder is not used for the carrying: after a cut sequence that the
// next piece does not complete, it swallows that piece's first character.
class Utf8Stream {
public:
    QString decode(QByteArrayView piece);
    void reset() { pending_.clear(); }

private:
    QByteArray pending_;
    QStringDecoder decoder_{QStringDecoder::Utf8,
                            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
};
