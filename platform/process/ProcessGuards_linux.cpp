#include "platform/process/ProcessGuards.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace {

constexpr std::array kTerminationSignals{SIGTERM, SIGINT, SIGHUP};

// The signal handler's only way out: it writes the signal's number here, and the event loop
// reads it. Both ends are set once, before any handler is installed.
std::array<int, 2> signalPipe{-1, -1};

// Set once, at start, before any thread runs.
bool standardOutputAbsent = false;

extern "C" void writeSignalToPipe(int signalNumber) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a signal that ends the program; this one adds nothing.
    (void)!write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void setDisposition(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    (void)sigemptyset(&action.sa_mask);
    (void)sigaction(signalNumber, &action, nullptr);
}

// With no /dev/null to hold them (a bare sandbox), closed standard streams stay closed and a
// new pipe would take their numbers: the first warning on "standard error" would then read
// back as a signal. The ends move above them, keeping their flags.
bool moveAboveStandardStreams(int& fd) {
    if (fd > STDERR_FILENO) {
        return true;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    (void)close(fd);
    fd = moved;
    return moved >= 0;
}

// Linux's null device. Only it may take a closed stream's number: a /dev/null that is anything
// else (a link to the adapter in a prepared mount namespace, a plain file where a container
// lost its node) would receive what the program writes to the stream.
bool isNullDevice(const struct stat& identity) {
    constexpr unsigned kMemoryDevices = 1;
    constexpr unsigned kNull = 3;
    return S_ISCHR(identity.st_mode) && major(identity.st_rdev) == kMemoryDevices &&
           minor(identity.st_rdev) == kNull;
}

// Looked at before the open, so that no other device is opened at all (the open of a serial
// line raises its modem lines), and after it, in case the name changed in between.
int openNullDevice() {
    struct stat identity {};
    if (::stat("/dev/null", &identity) != 0 || !isNullDevice(identity)) {
        return -1;
    }
    const int fd = open("/dev/null", O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0 && (fstat(fd, &identity) != 0 || !isNullDevice(identity))) {
        (void)close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void openNullOnClosedStandardStreams() {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        if (stream == STDOUT_FILENO) {
            standardOutputAbsent = true;
        }
        // The lowest free number is the closed stream's, since the lower ones are open by now.
        int held = openNullDevice();
        if (held < 0) {
            // No null device (a bare sandbox): a bare reference to the root directory holds the
            // number instead. It can be neither read nor written, nor taken for a terminal.
            held = open("/", O_PATH);
        }
        if (held >= 0 && held != stream) {
            (void)close(held);
        }
    }
}

bool standardOutputWasAbsent() { return standardOutputAbsent; }

void ignoreBrokenPipe() { setDisposition(SIGPIPE, SIG_IGN); }

void catchTerminationSignals() {
    if (signalPipe[0] >= 0) {
        return;
    }
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    if (!moveAboveStandardStreams(ends[0]) || !moveAboveStandardStreams(ends[1])) {
        for (const int fd : ends) {
            if (fd >= 0) {
                (void)close(fd);
            }
        }
        return;
    }
    signalPipe = ends;
    for (const int signalNumber : kTerminationSignals) {
        setDisposition(signalNumber, writeSignalToPipe);
    }
}

TerminationWatch::TerminationWatch(std::function<void()> onTermination)
    : onTermination_(std::move(onTermination)) {
    catchTerminationSignals();
    if (signalPipe[0] < 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { signalArrived(); });
}

TerminationWatch::~TerminationWatch() = default;

void TerminationWatch::signalArrived() {
    std::array<unsigned char, 16> arrived{};
    ssize_t n = 0;
    while ((n = read(signalPipe[0], arrived.data(), arrived.size())) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            setDisposition(arrived[static_cast<std::size_t>(i)], SIG_DFL);
        }
    }
    onTermination_();
}
