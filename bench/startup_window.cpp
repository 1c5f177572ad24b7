// One start of a window, as the start-up benchmark times it: the program's window, made as the
// program's main() makes it, or, built without VARNOK_PROGRAM_WINDOW, the floor beside it: a
// bare Qt window of one QWidget. On descriptor 3 it reports the monotonic times at which the
// application object stood, the window stood and the window was first painted; then it waits
// until the reader closes its end, so that the reader can take its memory figures first.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdint>

#ifdef VARNOK_PROGRAM_WINDOW
#include "app/ViewController.h"
#include "platform/process/ProcessGuards.h"
#endif

namespace {

std::int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Ends the event loop once the window has been painted for the first time.
class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
#ifdef VARNOK_PROGRAM_WINDOW
    openNullOnClosedStandardStreams();
    ignoreBrokenPipe();
    catchTerminationSignals();
#endif
    std::array<std::int64_t, 3> times{};
    const QApplication app(argc, argv);
    times[0] = monotonicNanoseconds();
#ifdef VARNOK_PROGRAM_WINDOW
    ViewController controller;
    QWidget& window = controller.view();
#else
    QWidget window;
#endif
    times[1] = monotonicNanoseconds();
    FirstPaint firstPaint;
    window.installEventFilter(&firstPaint);
    window.show();
    QApplication::exec();
    times[2] = monotonicNanoseconds();
    if (write(3, times.data(), sizeof times) != sizeof times) {
        return 1;
    }
    char end = 0;
    return read(3, &end, 1) >= 0 ? 0 : 1;
}
