#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/DeviceRegistry.h"

// Lists the callout paths of every serial device present, in the registry's order. It filters
// nothing: choosing the adapter is the caller's business.
class DeviceFinder {
public:
    explicit DeviceFinder(DeviceRegistry& registry) : registry_(registry) {}

    // Writes `iterator` only on success; kRegistryError when the query cannot be built.
    RegistryStatus findSerialDevices(std::string_view serialType, RegistryObject& iterator);
    // Walks and releases an iterator from a successful findSerialDevices.
    std::vector<std::string> listCalloutPaths(RegistryObject iterator);
    // The paths of the devices that the last listCalloutPaths left out because the system has
    // yet to set them up.
    [[nodiscard]] const std::vector<std::string>& awaitingSetup() const { return awaitingSetup_; }

private:
    DeviceRegistry& registry_;
    std::vector<std::string> awaitingSetup_;
};
