/*
 * Uses one FIFO per process as a gate; its temporary path is named after the pid. Opening a FIFO
 * for reading blocks until a writer opens it, so the diagnose functions block on the reading side
 * and release() opens the writing side. The global flag diagnosed tells waitUntilDiagnosed that
 * diagnoseThenHang finished the real look-up and is about to block.
 */
#include "tests/support/HungDiagnosis.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/diagnosis/OpenFailure.h"

namespace fs = std::filesystem;

namespace {

fs::path fifo() { return fs::temp_directory_path() / ("hung-diagnosis-" + std::to_string(getpid())); }

std::atomic<bool> diagnosed{false};

// The blocking open returns once a writer opens the other end. Nothing is ever read.
void waitForTheFifo() { ::close(::open(fifo().c_str(), O_RDONLY | O_CLOEXEC)); }

SerialError diagnoseAfterTheFifo(const SerialError& failure, const std::string& ttyName) {
    waitForTheFifo();
    return diagnoseOpenFailure(failure, ttyName);
}

SerialError diagnoseBeforeTheFifo(const SerialError& failure, const std::string& ttyName) {
    SerialError explained = diagnoseOpenFailure(failure, ttyName);
    diagnosed = true;
    waitForTheFifo();
    return explained;
}

}  // namespace

HungDiagnosis::HungDiagnosis() {
    // Resets the flag for this fixture, and removes any leftover file of the same name before
    // making the FIFO.
    diagnosed = false;
    fs::remove(fifo());
    mkfifo(fifo().c_str(), 0600);
}

OpenFailureExplainer::Diagnose HungDiagnosis::diagnose() {
    return diagnoseAfterTheFifo;
}

OpenFailureExplainer::Diagnose HungDiagnosis::diagnoseThenHang() {
    return diagnoseBeforeTheFifo;
}

// A look-up still waiting goes on, so that no thread stays stuck after the test.
HungDiagnosis::~HungDiagnosis() {
    // A non-blocking open for writing fails at once when no reader waits, so the destructor never
    // blocks. When a reader is waiting, the open releases it.
    const int fd = ::open(fifo().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
    }
    fs::remove(fifo());
}

bool HungDiagnosis::waitUntilDiagnosed(std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!diagnosed && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return diagnosed;
}

// A blocking open for writing, so it returns only once a look-up has opened the reading side.
void HungDiagnosis::release() { ::close(::open(fifo().c_str(), O_WRONLY | O_CLOEXEC)); }
