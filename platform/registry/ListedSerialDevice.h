#pragma once

#include <optional>
#include <string>

#include "platform/device/DeviceNumbers.h"
#include "platform/registry/DeviceRegistry.h"

// A serial device as the registry lists it: the path it was asked for (its callout or dial-in
// path), its tty name and the device numbers of its node.
struct ListedSerialDevice {
    std::string path;
    std::string ttyName;
    DeviceNumbers numbers;
};

// The serial device whose callout or dial-in path `path` is; none for a path the registry does
// not list, or for a device it lists without a tty name or device numbers.
std::optional<ListedSerialDevice> findSerialDevice(DeviceRegistry& registry,
                                                   const std::string& path);
