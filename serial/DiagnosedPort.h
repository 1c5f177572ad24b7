#pragma once

#include <memory>
#include <string>

#include "platform/diagnosis/OpenFailureExplainer.h"
#include "platform/port/SerialPort.h"
#include "platform/registry/DeviceRegistry.h"

// What the port leaves to the layer above when an open fails: the refusal of a line that a
// lock file gives to another program, and the explanation by `diagnose`, on a thread of its
// own and within the explainer's budget on `clock`.
OpenFailureHooks openFailureHooks(OpenFailureExplainer::Diagnose diagnose, Clock& clock);

// A port for a path the registry lists as a serial device, with those hooks, its bounds and the
// explainer's budget on `clock`; none for any other path.
std::unique_ptr<SerialPort> makeDiagnosedPort(DeviceRegistry& registry, const std::string& path,
                                              OpenFailureExplainer::Diagnose diagnose,
                                              Clock& clock = steadyClock());
