#include <QApplication>

#include "AppDelegate.h"
#include "ViewController.h"

int main(int argc, char** argv) {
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
