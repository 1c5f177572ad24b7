// Saves a picture of the main window as it looks right after start, for the README.

#include <QApplication>
#include <QPixmap>

#include <cstdio>

#include "app/ViewController.h"

int main(int argc, char** argv) {
    const QApplication app(argc, argv);
    if (argc != 2) {
        (void)std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    ViewController controller;
    QWidget& window = controller.view();
    window.show();
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        (void)std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
