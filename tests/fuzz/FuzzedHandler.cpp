#include "tests/fuzz/FuzzedHandler.h"

#include <QStringDecoder>

#include <cstdio>

#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // The handler writes a console line per read; the fuzzer needs none of them.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::perror("the console lines stay on standard output");
    }
    return 0;
}

void FuzzedHandler::receive(QByteArrayView read) {
    all_ += read;
    handler.portDidReceiveData(port, read);
}

void FuzzedHandler::checkNothingLostOrDoubled() {
    QStringDecoder whole(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    FUZZ_CHECK(delivered + handler.line == whole.decode(all_));
}
