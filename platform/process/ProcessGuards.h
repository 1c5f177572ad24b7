#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

// Guards of the process as a whole, set once at start, before anything opens a descriptor.

// A descriptor opened later (the display connection, the adapter) must never take the number
// of a closed standard stream and receive the console lines: /dev/null takes it first if it is
// the null device, or else a descriptor that takes no reads or writes at all.
void openNullOnClosedStandardStreams();
// Whether the program was started without standard output: its console lines then go nowhere.
bool standardOutputWasAbsent();
// A console reader that goes away then costs only the console lines: a write to it fails
// (EPIPE) instead of killing the program, in the middle of an upload if it comes to that.
void ignoreBrokenPipe();
// From here on SIGTERM, SIGINT and SIGHUP are held for a TerminationWatch; one that arrives
// before the watch exists waits for it.
void catchTerminationSignals();

// Hands SIGTERM, SIGINT and SIGHUP to the event loop, as a call on its thread. After the first
// one, a second signal of the same kind has its usual effect, so a program that hangs on its
// way out can still be ended.
class TerminationWatch {
public:
    explicit TerminationWatch(std::function<void()> onTermination);
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;
    ~TerminationWatch();

private:
    void signalArrived();

    std::function<void()> onTermination_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
