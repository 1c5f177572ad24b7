#pragma once

#include <QMainWindow>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/SetupWait.h"
#include "platform/diagnosis/OpenFailure.h"
#include "platform/diagnosis/OpenFailureExplainer.h"
#include "platform/registry/DeviceRegistry.h"
#include "platform/time/Clock.h"
#include "serial/SerialPortHandler.h"
#include "setup/Repository.h"

namespace Ui {
class ViewController;
}

// The main window: the adapter it found, the strobe and camera selectors, the two buttons and
// the status field. It searches for the adapter once a second until one is there, connects to
// it, and shows every reply of the device.
class ViewController {
public:
    static constexpr std::chrono::seconds kSearchInterval{1};
    // How long an adapter may wait for udev before the window says so.
    static constexpr std::chrono::seconds kSetupPatience{5};

    // Only tests point the registry at a fixture tree, and hand in a clock they move on.
    explicit ViewController(RegistryRoots registryRoots = {},
                            OpenFailureExplainer::Diagnose diagnose = diagnoseOpenFailure,
                            Clock& clock = steadyClock());
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;
    ~ViewController();

    [[nodiscard]] QWidget& view() { return *view_; }

    void updateConnectedDevices();
    void onInitiaizeClicked();
    void onDownloadClicked();

    const Repository repository;
    DeviceRegistry deviceRegistry;
    SerialPortHandler serialPortHandler;
    // The callout paths of the adapters the last scan kept.
    std::vector<std::string> connectedDevices;
    // Started only while no adapter has been found.
    std::unique_ptr<RepeatingTimer> timer;

private:
    void viewDidLoad();
    void setupView();
    void onPortOpened();
    void onPortClosed();
    void onPortRemoved();
    void onPortDataReceived(const QString& text);
    void onConnectionFailed(const SerialError& error);
    void connectSelectedDevice();
    void holdDeviceSelector();
    void reportSlowSetups(const std::vector<std::string>& awaiting);
    void reportUploadFailed();
    void showStatus(const QString& text);

    // Where the status field is with the failed open: an explanation that comes later refines
    // the plain failure while that is shown, and nothing that has replaced it since.
    enum class FailureShown : std::uint8_t { none, shown, replaced };
    FailureShown failureShown_ = FailureShown::none;
    Clock& clock_;
    SetupWait setupWait_{kSetupPatience};
    // What the status field says while the search finds nothing to name.
    QString lookingText_;
    // The adapters named as waiting for udev that still wait, in the order named; the status
    // field names the last, which `shownSetup_` holds (empty while it names none).
    std::vector<std::string> namedSetups_;
    std::string shownSetup_;
    std::unique_ptr<QMainWindow> view_;
    std::unique_ptr<Ui::ViewController> ui_;
};
