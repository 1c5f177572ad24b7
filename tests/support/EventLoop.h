#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>

// Runs the event loop until the condition holds or the time is up; the condition's last
// value is the result. The limit only keeps a broken test from hanging.
template <typename Condition>
bool runEventsUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return condition();
}

// Runs the event loop for a while, for events that must not come.
inline void runEventsFor(std::chrono::milliseconds span) {
    runEventsUntil([] { return false; }, span);
}
