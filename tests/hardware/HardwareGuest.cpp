// Drives the real window and controller against whatever adapter the machine has, step by
// step, and says on standard output what it did and saw. Its own lines start with "hw: "; the
// program's console lines come between them unchanged. The host waits for the "awaiting ..."
// lines before it answers, unplugs or replugs the adapter.
//
// First the machine's FTDI adapter; then, for each argument, one chip that the host plugs in,
// met by a fresh window as a user starting the program would meet it. The argument says what
// the chip must do: "refused" (its rate is off, so the open fails), "works", or "unplugged"
// (it goes in the middle of the upload).

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/ViewController.h"
#include "serial/DeviceFinder.h"
#include "serial/LoaderCommands.h"
#include "setup/Repository.h"
#include "tests/support/EventLoop.h"
#include "tests/support/SpeedReadBack.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The node the kernel makes for the machine's one adapter.
constexpr std::string_view kAdapterNode = "/dev/ttyUSB0";
constexpr seconds kAdapterLimit{60};
constexpr seconds kHostLimit{30};
// Long enough for more than one search of the controller.
constexpr seconds kWatchAfterReplug{3};

void say(const std::string& text) {
    const std::string line = "hw: " + text + "\n";
    (void)std::fwrite(line.data(), 1, line.size(), stdout);
    (void)std::fflush(stdout);
}

template <typename T = QWidget>
T& widget(ViewController& controller, const char* name) {
    T* found = controller.view().findChild<T*>(name);
    if (found == nullptr) {
        say(std::string("no widget ") + name);
        std::exit(2);
    }
    return *found;
}

std::string status(ViewController& controller) {
    return widget<QLineEdit>(controller, "textField").text().toStdString();
}

QStringList items(const QComboBox& box) {
    QStringList list;
    for (int i = 0; i < box.count(); ++i) {
        list.append(box.itemText(i));
    }
    return list;
}

// The kernel driver behind a tty, as sysfs names it; "-" for a tty without a device.
std::string driverOf(const std::string& calloutPath) {
    const fs::path link =
        fs::path("/sys/class/tty") / fs::path(calloutPath).filename() / "device/driver";
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? "-" : target.filename().string();
}

void reportCandidates(ViewController& controller) {
    DeviceFinder finder(controller.deviceRegistry);
    RegistryObject iterator = kNoRegistryObject;
    std::string list;
    if (finder.findSerialDevices(kAnySerialStream, iterator) == kRegistrySuccess) {
        for (const auto& path : finder.listCalloutPaths(iterator)) {
            list += " " + path + "=" + driverOf(path);
        }
    }
    say("candidates" + list);
}

// The port keeps its descriptor to itself; the process's descriptor table shows it.
int descriptorOf(const std::string& path) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        if (fs::read_symlink(entry.path(), linkError) == path) {
            return std::stoi(entry.path().filename().string());
        }
    }
    return -1;
}

bool waitForHost(const std::string& what, const std::function<bool()>& condition) {
    say("awaiting " + what);
    const bool happened = runEventsUntil(condition, kHostLimit);
    if (!happened) {
        say("gave up awaiting " + what);
    }
    return happened;
}

bool connectionFailed(ViewController& controller) {
    return status(controller).rfind("Connection failed", 0) == 0;
}

// Waits for the program's own opened event, which comes through the event loop after the
// open and sends the line feed that must go out first, or for the open's failure.
bool awaitAdapter(ViewController& controller) {
    say("searching");
    bool opened = false;
    SerialPortHandler& handler = controller.serialPortHandler;
    handler.onOpened = [previous = handler.onOpened, &opened] {
        previous();
        opened = true;
    };
    if (!runEventsUntil([&] { return opened || connectionFailed(controller); }, kAdapterLimit)) {
        say("no adapter opened");
        return false;
    }
    if (!opened) {
        say("open failed, status " + status(controller));
        return false;
    }
    reportCandidates(controller);
    const std::string path = "/dev/" + handler.serialPort->name();
    say("opened " + path + " driver " + driverOf(path));
    const LineSpeed speed = readBackSpeed(descriptorOf(path));
    say("speed read back " + std::to_string(speed.input) + " " + std::to_string(speed.output));
    return true;
}

void uploadEveryPair(ViewController& controller) {
    auto& strobes = widget<QComboBox>(controller, "selectorA");
    auto& cameras = widget<QComboBox>(controller, "selectorB");
    for (const QString& strobe : items(strobes)) {
        for (const QString& camera : items(cameras)) {
            strobes.setCurrentText(strobe);
            cameras.setCurrentText(camera);
            say("uploading " + strobe.toStdString() + "\t" + camera.toStdString());
            widget<QPushButton>(controller, "downloadButton").click();
            QCoreApplication::processEvents();
        }
    }
}

void uploadFirstPair(ViewController& controller) {
    auto& strobes = widget<QComboBox>(controller, "selectorA");
    auto& cameras = widget<QComboBox>(controller, "selectorB");
    say("uploading " + strobes.currentText().toStdString() + "\t" +
        cameras.currentText().toStdString());
    widget<QPushButton>(controller, "downloadButton").click();
    QCoreApplication::processEvents();
}

void awaitReply(ViewController& controller) {
    const std::string before = status(controller);
    waitForHost("reply", [&] { return status(controller) != before; });
    say("status " + status(controller));
}

// After the removal, the program's state and what a Download then does.
void reportAfterUnplug(ViewController& controller) {
    // The removal's later events (the close) come through the same loop.
    runEventsFor(milliseconds(500));
    say("status after unplug " + status(controller));
    widget<QPushButton>(controller, "downloadButton").click();
    say("status after download " + status(controller));
}

bool adapterGone(ViewController& controller) {
    return !controller.serialPortHandler.serialPort && !fs::exists(kAdapterNode);
}

void awaitUnplug(ViewController& controller) {
    // The node goes too, so that its coming back below means the replug.
    waitForHost("unplug", [&] { return adapterGone(controller); });
    reportAfterUnplug(controller);
}

void awaitReplug(ViewController& controller) {
    waitForHost("replug", [] { return fs::exists(kAdapterNode); });
    runEventsFor(kWatchAfterReplug);
    const bool held = controller.serialPortHandler.serialPort != nullptr;
    say(std::string("after replug port held ") + (held ? "yes" : "no") + ", search running " +
        (controller.timer->isActive() ? "yes" : "no"));
}

std::string toHex(std::string_view bytes) {
    static constexpr std::string_view kDigits = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : bytes) {
        hex += kDigits[byte >> 4U];
        hex += kDigits[byte & 0xFU];
    }
    return hex;
}

// What each pair's upload must put on the line: the data from the program's own tables, the
// framing written out here rather than taken from the upload code, so that a fault in that
// code shows.
void printExpectedUploads() {
    const Repository repository;
    const UIConfig config = repository.uiConfig();
    for (const auto& strobe : config.optionsA()) {
        for (const auto& camera : config.optionsB()) {
            const auto record = repository.setupRecord(strobe, camera);
            if (!record) {
                continue;
            }
            std::string bytes =
                std::string(kUploadCommand) + "\n" + repository.descriptor(strobe, camera) + "\n";
            bytes.append(record->begin(), record->end());
            bytes += "\n";
            std::printf("%s\t%s\t%s\n", strobe.c_str(), camera.c_str(), toHex(bytes).c_str());
        }
    }
}

// The FTDI adapter that QEMU emulates: every pair uploaded, a reply, an unplug and a replug
// that the program must leave alone.
bool ftdiSession() {
    ViewController controller;
    controller.view().show();
    if (!awaitAdapter(controller)) {
        return false;
    }
    uploadEveryPair(controller);
    say("initialising");
    widget<QPushButton>(controller, "initializationButton").click();
    awaitReply(controller);
    awaitUnplug(controller);
    awaitReplug(controller);
    waitForHost("ftdi removal", [] { return !fs::exists(kAdapterNode); });
    return true;
}

// The window must answer again soon after the adapter goes in the middle of an upload, and
// report the removal.
void uploadUntilUnplugged(ViewController& controller) {
    const auto clicked = std::chrono::steady_clock::now();
    uploadFirstPair(controller);
    const auto answered = std::chrono::steady_clock::now();
    say("download returned after " +
        std::to_string(std::chrono::duration_cast<milliseconds>(answered - clicked).count()) +
        " ms");
    if (!runEventsUntil([&] { return adapterGone(controller); }, kHostLimit)) {
        say("gave up awaiting removal");
    }
    reportAfterUnplug(controller);
}

// One chip the host plugs in for this session and pulls out at its end.
void chipSession(std::string_view role) {
    say("chip " + std::string(role));
    ViewController controller;
    controller.view().show();
    if (!awaitAdapter(controller)) {
        widget<QPushButton>(controller, "downloadButton").click();
        say("status after download " + status(controller));
        // A port whose open failed is held until the program ends; only the node goes.
        waitForHost("unplug", [] { return !fs::exists(kAdapterNode); });
    } else if (role == "unplugged") {
        uploadUntilUnplugged(controller);
    } else {
        uploadFirstPair(controller);
        say("initialising");
        widget<QPushButton>(controller, "initializationButton").click();
        awaitReply(controller);
        awaitUnplug(controller);
    }
    say("chip done");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--expected-uploads") {
        printExpectedUploads();
        return 0;
    }
    QApplication app(argc, argv);
    if (!ftdiSession()) {
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        chipSession(argv[i]);
    }
    say("done");
    return 0;
}
