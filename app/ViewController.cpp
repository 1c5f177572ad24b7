#include "app/ViewController.h"

#include <QComboBox>
#include <QLabel>

#include <algorithm>

#include "app/AdapterFilter.h"
#include "app/ConnectionFailure.h"
#include "app/SelectorAccessible.h"
#include "platform/registry/ListedSerialDevice.h"
#include "serial/Console.h"
#include "serial/DeviceFinder.h"
#include "serial/LoaderCommands.h"
#include "ui_ViewController.h"

namespace {

QStringList toQStrings(const std::vector<std::string>& texts) {
    QStringList list;
    for (const auto& text : texts) {
        list.append(QString::fromStdString(text));
    }
    return list;
}

// A pair with options shows "label:" and its options; a pair without any is hidden whole.
// The label's first letter is its mnemonic, and the selector carries the label as its
// accessible name, which a screen reader would otherwise take from the current item.
void applySelectorPair(QLabel& label, QComboBox& selector, const std::string& labelText,
                       const std::vector<std::string>& options) {
    if (options.empty()) {
        label.setHidden(true);
        selector.setHidden(true);
        return;
    }
    label.setText("&" + QString::fromStdString(labelText) + ":");
    selector.setAccessibleName(QString::fromStdString(labelText));
    selector.addItems(toQStrings(options));
}

}  // namespace

ViewController::ViewController(RegistryRoots registryRoots, OpenFailureExplainer::Diagnose diagnose,
                               Clock& clock)
    : deviceRegistry(std::move(registryRoots)),
      serialPortHandler(deviceRegistry, std::move(diagnose), clock),
      timer(clock.repeating([this] { updateConnectedDevices(); })),
      clock_(clock),
      view_(std::make_unique<QMainWindow>()),
      ui_(std::make_unique<Ui::ViewController>()) {
    SelectorAccessible::install();
    ui_->setupUi(view_.get());
    viewDidLoad();
}

ViewController::~ViewController() = default;

void ViewController::viewDidLoad() {
    setupView();
    updateConnectedDevices();
    if (connectedDevices.empty()) {
        timer->start(kSearchInterval);
    }
}

void ViewController::setupView() {
    serialPortHandler.onOpened = [this] { onPortOpened(); };
    serialPortHandler.onClosed = [this] { onPortClosed(); };
    serialPortHandler.onRemoved = [this] { onPortRemoved(); };
    serialPortHandler.onDataReceived = [this](const QString& text) { onPortDataReceived(text); };
    serialPortHandler.onOpenFailed = [this](const SerialError& error) { onConnectionFailed(error); };

    ui_->textField->setReadOnly(true);
    lookingText_ = ui_->textField->text();  // the layout's text before any search
    showStatus(lookingText_);
    QObject::connect(ui_->initializationButton, &QPushButton::clicked, view_.get(),
                     [this] { onInitiaizeClicked(); });
    QObject::connect(ui_->downloadButton, &QPushButton::clicked, view_.get(),
                     [this] { onDownloadClicked(); });

    const UIConfig config = repository.uiConfig();
    applySelectorPair(*ui_->labelA, *ui_->selectorA, config.labelA(), config.optionsA());
    applySelectorPair(*ui_->labelB, *ui_->selectorB, config.labelB(), config.optionsB());
    applySelectorPair(*ui_->labelC, *ui_->selectorC, config.labelC(), config.optionsC());
    applySelectorPair(*ui_->labelD, *ui_->selectorD, config.labelD(), config.optionsD());
    // Fit the window to the pairs that are shown, so hidden ones leave no gap.
    view_->adjustSize();
}

void ViewController::updateConnectedDevices() {
    DeviceFinder finder(deviceRegistry);
    RegistryObject iterator = kNoRegistryObject;
    std::vector<std::string> discovered;
    if (finder.findSerialDevices(kAnySerialStream, iterator) == kRegistrySuccess) {
        discovered = finder.listCalloutPaths(iterator);
    }
    connectedDevices.clear();
    std::ranges::copy_if(discovered, std::back_inserter(connectedDevices),
                         [](const std::string& path) { return isUsbSerialAdapter(path); });

    if (!connectedDevices.empty()) {
        QStringList names;
        for (const auto& path : connectedDevices) {
            names.append(QString::fromStdString(deviceName(path)));
        }
        ui_->deviceSelectorView->addItems(names);
        showStatus("VARNOK connected");
        ui_->deviceSelectorView->setCurrentIndex(static_cast<int>(connectedDevices.size()) - 1);
        timer->stop();
        connectSelectedDevice();
        holdDeviceSelector();
    } else {
        reportSlowSetups(finder.awaitingSetup());
    }
    consoleLine(std::to_string(connectedDevices.size()) + " device found");
}

// The search goes on: udev may still come to it, and the adapter is then found as usual. The
// status field names an adapter only while it waits: one pulled out gives the field back to
// the last one named that still waits, or else to the search.
void ViewController::reportSlowSetups(const std::vector<std::string>& awaiting) {
    std::vector<std::string> adapters;
    std::ranges::copy_if(awaiting, std::back_inserter(adapters),
                         [](const std::string& path) { return isUsbSerialAdapter(path); });
    for (const std::string& path : setupWait_.overdue(adapters, clock_.now())) {
        consoleLine(setupWaitText(deviceName(path)));
        namedSetups_.push_back(path);
    }
    std::erase_if(namedSetups_, [&](const std::string& path) {
        return std::ranges::find(adapters, path) == adapters.end();
    });
    const std::string named = namedSetups_.empty() ? std::string() : namedSetups_.back();
    if (named != shownSetup_) {
        shownSetup_ = named;
        showStatus(named.empty() ? lookingText_
                                 : QString::fromStdString(setupWaitText(deviceName(named))));
    }
}

void ViewController::connectSelectedDevice() {
    const int index = ui_->deviceSelectorView->currentIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= connectedDevices.size()) {
        return;
    }
    serialPortHandler.openPort(connectedDevices[static_cast<std::size_t>(index)]);
}

// Nothing follows a choice made in the selector after the connection: it keeps showing the
// adapter in use, and says how to get another one.
void ViewController::holdDeviceSelector() {
    QComboBox& selector = *ui_->deviceSelectorView;
    selector.setEnabled(false);
    const QString hint = QStringLiteral("%1 is in use. To use another adapter, unplug the others, "
                                        "then start the program again.")
                             .arg(selector.currentText());
    selector.setToolTip(hint);
    selector.setAccessibleDescription(hint);
}

void ViewController::onPortOpened() {}

void ViewController::onPortClosed() {}

// Nothing searches again, so the user must start the program again once the adapter is back.
void ViewController::onPortRemoved() {
    showStatus("The adapter was removed: plug it in again, then start the program again");
}

void ViewController::onPortDataReceived(const QString& text) { showStatus(text); }

// "VARNOK connected" went up when the adapter was found; it must not stay when the line
// could not be opened. A later explanation (a look-up that took long) says more about the
// failure only while that is still the news, and only about an adapter that is still there.
void ViewController::onConnectionFailed(const SerialError& error) {
    if (failureShown_ == FailureShown::replaced) {
        return;
    }
    if (failureShown_ == FailureShown::shown && !findSerialDevice(deviceRegistry, error.path)) {
        onPortRemoved();
        return;
    }
    showStatus(QString::fromStdString(connectionFailureText(error)));
    failureShown_ = FailureShown::shown;
}

void ViewController::onInitiaizeClicked() { sendInitialise(serialPortHandler); }

void ViewController::onDownloadClicked() {
    showStatus("Loading");
    if (ui_->selectorA->currentIndex() < 0 || ui_->selectorB->currentIndex() < 0) {
        return;
    }
    const std::string strobe = ui_->selectorA->currentText().toStdString();
    const std::string camera = ui_->selectorB->currentText().toStdString();
    const std::optional<SetupRecord> record = repository.setupRecord(strobe, camera);
    if (!record) {
        return;
    }
    const std::string descriptor = repository.descriptor(strobe, camera);

    // A port that never opened would take nothing and leave "Loading" up for good.
    SerialPort* port = serialPortHandler.serialPort.get();
    if (port == nullptr || !port->isOpen()) {
        reportUploadFailed();
        return;
    }
    if (!sendUpload(serialPortHandler, *port, descriptor, *record)) {
        reportUploadFailed();
    }
}

void ViewController::reportUploadFailed() {
    showStatus("Upload failed");
    consoleLine("Upload failed: the setup did not reach the device");
}

// A line edit shows the end of a text too long for it; the start says what happened, and the
// tooltip holds the whole of it.
void ViewController::showStatus(const QString& text) {
    if (failureShown_ == FailureShown::shown) {
        failureShown_ = FailureShown::replaced;
    }
    ui_->textField->setText(text);
    ui_->textField->setCursorPosition(0);
    ui_->textField->setToolTip(text);
}
