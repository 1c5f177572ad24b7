#include <QApplication>

#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/DisplayCheck.h"
#include "app/ViewController.h"
#include "platform/process/CharacterLocale.h"
#include "platform/process/ProcessGuards.h"
#include "serial/Console.h"

namespace {

constexpr std::chrono::milliseconds kLastLinesWait{500};
constexpr std::chrono::milliseconds kLastNoticeWait{500};

// Runs first, before anything opens a descriptor, writes a line or can be interrupted.
void guardProcess() {
    openNullOnClosedStandardStreams();
    ignoreBrokenPipe();
    catchTerminationSignals();
}

}  // namespace

int main(int argc, char** argv) {
    guardProcess();
    // Before the first application object, the command line's included.
    useUtf8Characters();
    if (const std::optional<int> exitStatus = answerCommandLine(argc, argv)) {
        return *exitStatus;
    }
    if (const std::optional<int> exitStatus = refuseWithoutDisplay()) {
        return *exitStatus;
    }
    DisplayStartGuard displayStart;
    QApplication app(argc, argv);
    displayStart.release();
    AppDelegate delegate;
    app.setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());
    QObject::connect(&app, &QCoreApplication::aboutToQuit,
                     [&delegate] { delegate.applicationWillTerminate(); });

    ViewController controller;
    controller.view().show();
    // A termination signal ends the program the way closing its window does.
    const TerminationWatch termination([&controller] { controller.view().close(); });
    delegate.applicationDidFinishLaunching();
    QApplication::exec();
    // The last lines may still be on their way; a reader that stopped must not hold the exit,
    // and the lines it did not take are counted.
    finishConsole(kLastLinesWait, kLastNoticeWait);
    return 0;
}
