/*
 * Builds a SerialPort only for a path the registry lists, with the tty name and device numbers the
 * registry gives, then installs hooks for a failed open: the lock-file refusal and an explainer
 * that runs `diagnose` on `clock`.
 */
#include "serial/DiagnosedPort.h"

#include "platform/diagnosis/OpenFailure.h"
#include "platform/registry/ListedSerialDevice.h"

OpenFailureHooks openFailureHooks(OpenFailureExplainer::Diagnose diagnose, Clock& clock) {
    // Owned by the port's hooks alone, so that it goes with the port, and with it any late
    // explanation still on its way.
    auto explainer = std::make_shared<OpenFailureExplainer>(std::move(diagnose), clock);
    return {.refuseLockFileHeld = refuseLockFileHeld,
            .explain = [explainer](const SerialError& failure, const std::string& ttyName,
                                   OpenFailureExplainer::Late late) {
                return explainer->explain(failure, ttyName, std::move(late));
            }};
}

std::unique_ptr<SerialPort> makeDiagnosedPort(DeviceRegistry& registry, const std::string& path,
                                              OpenFailureExplainer::Diagnose diagnose,
                                              Clock& clock) {
    auto device = findSerialDevice(registry, path);
    // An unlisted path, or a listing without a tty name or device numbers, gives no port.
    if (!device) {
        return nullptr;
    }
    auto port = std::make_unique<SerialPort>(std::move(device->path), std::move(device->ttyName),
                                             device->numbers, clock);
    // Each call makes a new explainer, so no two ports share one.
    port->setOpenFailureHooks(openFailureHooks(std::move(diagnose), clock));
    return port;
}
