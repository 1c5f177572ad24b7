// Arbitrary bytes from the device, cut into arbitrary pieces, through the port handler.
// Every reply has at least 23 user-perceived characters, what waits in `line` after a piece has
// fewer (a reply goes as soon as it can), and the replies plus what waits in `line` are exactly
// the decoding of all the bytes: nothing lost, nothing doubled.

#include <QStringDecoder>

#include <cstdint>
#include <cstdio>

#include "serial/SerialPortHandler.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/support/QtCharacterCount.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // The handler writes a console line per piece; the fuzzer needs none of them.
    (void)std::freopen("/dev/null", "w", stdout);
    return 0;
}

// Each piece is one length byte (1 to 64 bytes follow) and its bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DeviceRegistry registry;
    SerialPortHandler handler(registry);
    SerialPort port("/dev/null", "fuzz", {1, 3});
    QString delivered;
    handler.onDataReceived = [&](const QString& reply) {
        FUZZ_CHECK(qtCharacterCount(reply) >= SerialPortHandler::kReplyLength);
        delivered += reply;
    };
    QByteArray all;
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = std::min<std::size_t>(data[at] % 64 + 1, size - at - 1);
        ++at;
        if (length == 0) {
            break;
        }
        const QByteArrayView piece(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(length));
        all += piece;
        handler.portDidReceiveData(port, piece);
        FUZZ_CHECK(qtCharacterCount(handler.line) < SerialPortHandler::kReplyLength);
        at += length;
    }
    // One plain character settles a character left cut at the very end.
    handler.portDidReceiveData(port, "Z");
    all += 'Z';
    QStringDecoder whole(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    FUZZ_CHECK(delivered + handler.line == whole.decode(all));
    return 0;
}
