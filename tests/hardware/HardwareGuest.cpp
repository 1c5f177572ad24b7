// Drives the real window and controller against whatever adapter the machine has, step by
// step, and says on standard output what it did and saw. Its own lines start with "hw: "; the
// program's console lines come between them unchanged. The host waits for the "awaiting ..."
// lines before it answers, unplugs or replugs the adapter.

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

#include "DeviceFinder.h"
#include "EventLoop.h"
#include "LoaderCommands.h"
#include "Repository.h"
#include "SpeedReadBack.h"
#include "ViewController.h"

namespace {

namespace fs = std::filesystem;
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
    const fs::path link = fs::path("/sys/class/tty") / fs::path(calloutPath).filename() / "device/driver";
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

// Waits for the program's own opened event, which comes through the event loop after the
// open and sends the line feed that must go out first.
bool awaitAdapter(ViewController& controller) {
    say("searching");
    bool opened = false;
    SerialPortHandler& handler = controller.serialPortHandler;
    handler.onOpened = [previous = handler.onOpened, &opened] {
        previous();
        opened = true;
    };
    if (!runEventsUntil([&] { return opened; }, kAdapterLimit)) {
        say("no adapter opened");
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

void awaitReply(ViewController& controller) {
    const std::string before = status(controller);
    waitForHost("reply", [&] { return status(controller) != before; });
    say("status " + status(controller));
}

void awaitUnplug(ViewController& controller) {
    // The node goes too, so that its coming back below means the replug.
    waitForHost("unplug", [&] { return !controller.serialPortHandler.serialPort && !fs::exists(kAdapterNode); });
    // The removal's later events (the close) come through the same loop.
    runEventsFor(std::chrono::milliseconds(500));
    say("status after unplug " + status(controller));
    widget<QPushButton>(controller, "downloadButton").click();
    say("status after download " + status(controller));
}

void awaitReplug(ViewController& controller) {
    waitForHost("replug", [] { return fs::exists(kAdapterNode); });
    runEventsFor(kWatchAfterReplug);
    const bool held = controller.serialPortHandler.serialPort != nullptr;
    say(std::string("after replug port held ") + (held ? "yes" : "no") + ", search running " +
        (controller.timer.isActive() ? "yes" : "no"));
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
            std::string bytes = std::string(kUploadCommand) + "\n" + repository.descriptor(strobe, camera) + "\n";
            bytes.append(record->begin(), record->end());
            bytes += "\n";
            std::printf("%s\t%s\t%s\n", strobe.c_str(), camera.c_str(), toHex(bytes).c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--expected-uploads") {
        printExpectedUploads();
        return 0;
    }
    QApplication app(argc, argv);
    ViewController controller;
    controller.view().show();
    if (!awaitAdapter(controller)) {
        return 1;
    }
    uploadEveryPair(controller);
    say("initialising");
    widget<QPushButton>(controller, "initializationButton").click();
    awaitReply(controller);
    awaitUnplug(controller);
    awaitReplug(controller);
    say("done");
    return 0;
}
