#include <QApplication>

#include "AppDelegate.h"
#include "CommandLine.h"
#include "ViewController.h"

int main(int argc, char** argv) {
    if (const std::optional<int> exitStatus = answerCommandLine(argc, argv)) {
        return *exitStatus;
    }
    QApplication app(argc, argv);
    AppDelegate delegate;
    app.setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());
    QObject::connect(&app, &QCoreApplication::aboutToQuit,
                     [&delegate] { delegate.applicationWillTerminate(); });

    ViewController controller;
    controller.view().show();
    delegate.applicationDidFinishLaunching();
    QApplication::exec();
    return 0;
}
