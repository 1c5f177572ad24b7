#include "serial/Utf8Stream.h"

namespace {

bool isContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// How many bytes a sequence that starts with this byte has; 1 for anything that is no lead
// byte of a longer one.
qsizetype sequenceLength(char byte) {
    const auto b = static_cast<unsigned char>(byte);
    if (b >= 0xC2 && b <= 0xDF) {
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        return 4;
    }
    return 1;
}

// Where the bytes that may still become a character begin: the start of a sequence at the
// end that is shorter than its lead byte promises, or the size when there is none.
qsizetype incompleteTail(const QByteArray& bytes) {
    const qsizetype size = bytes.size();
    for (qsizetype start = size - 1; start >= 0 && start >= size - 3; --start) {
        if (!isContinuation(bytes[start])) {
            return size - start < sequenceLength(bytes[start]) ? start : size;
        }
    }
    return size;
}

}  // namespace

QString Utf8Stream::decode(QByteArrayView piece) {
    pending_.append(piece);
    const qsizetype complete = incompleteTail(pending_);
    QString text = decoder_.decode(QByteArrayView(pending_).first(complete));
    pending_.remove(0, complete);
    return text;
}
