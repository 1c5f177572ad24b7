// The window and controller as the person at the computer starts them, inside the booted
// system of the session test (tests/vm/session-test.sh): they find and open the machine's adapter
// by themselves, then upload the pair the window shows first. Says what it did on standard
// output; the host checks what reached the adapter.

#include <QApplication>
#include <QComboBox>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/ViewController.h"
#include "tests/support/EventLoop.h"

namespace {

using std::chrono::seconds;

constexpr seconds kAdapterLimit{30};
// Far longer than the upload's 327 bytes and its two pauses take at 42105 bit/s.
constexpr seconds kUploadTime{3};

void say(const std::string& text) {
    (void)std::printf("%s\n", text.c_str());
    (void)std::fflush(stdout);
}

bool awaitOpened(SerialPortHandler& handler) {
    bool opened = false;
    handler.onOpened = [previous = handler.onOpened, &opened] {
        previous();
        opened = true;
    };
    return runEventsUntil([&] { return opened; }, kAdapterLimit);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ViewController controller;
    controller.view().show();
    if (!awaitOpened(controller.serialPortHandler)) {
        say("no adapter opened");
        return 1;
    }
    auto* strobes = controller.view().findChild<QComboBox*>("selectorA");
    auto* cameras = controller.view().findChild<QComboBox*>("selectorB");
    auto* upload = controller.view().findChild<QPushButton*>("downloadButton");
    if (strobes == nullptr || cameras == nullptr || upload == nullptr) {
        say("the window lacks its selectors or its upload button");
        return 2;
    }
    say("uploading " + strobes->currentText().toStdString() + "\t" +
        cameras->currentText().toStdString());
    upload->click();
    runEventsFor(kUploadTime);
    say("uploaded");
    return 0;
}
