// Arbitrary bytes from the device, cut into arbitrary pieces, through the port handler.
// Every reply has at least 23 user-perceived characters, what waits in `line` after a piece has
// fewer (a reply goes as soon as it can), and the replies plus what waits in `line` are exactly
// the decoding of all the bytes: nothing lost, nothing doubled.

#include <algorithm>
#include <cstdint>

#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzedHandler.h"
#include "tests/support/QtCharacterCount.h"

// Each piece is one length byte (1 to 64 bytes follow) and its bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedHandler fuzzed;
    SerialPortHandler& handler = fuzzed.handler;
    handler.onDataReceived = [&](const QString& reply) {
        FUZZ_CHECK(qtCharacterCount(reply) >= SerialPortHandler::kReplyLength);
        fuzzed.delivered += reply;
    };
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = std::min<std::size_t>(data[at] % 64 + 1, size - at - 1);
        ++at;
        if (length == 0) {
            break;
        }
        const QByteArrayView piece(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(length));
        fuzzed.receive(piece);
        FUZZ_CHECK(qtCharacterCount(handler.line) < SerialPortHandler::kReplyLength);
        at += length;
    }
    // One plain character settles a character left cut at the very end.
    fuzzed.receive("Z");
    fuzzed.checkNothingLostOrDoubled();
    return 0;
}
