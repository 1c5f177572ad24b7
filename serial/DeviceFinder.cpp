/*
 * Queries the registry for serial-client services of one serial type and walks the iterator,
 * collecting each callout path and, for services without one, the awaiting-setup value that
 * awaitingSetup() reports.
 */
#include "serial/DeviceFinder.h"

RegistryStatus DeviceFinder::findSerialDevices(std::string_view serialType,
                                               RegistryObject& iterator) {
    std::optional<MatchingQuery> query = registry_.serviceMatching(kSerialClientClass);
    if (!query) {
        return kRegistryError;
    }
    // insert_or_assign replaces any serial type already in the query instead of keeping it.
    query->properties.insert_or_assign(std::string(kSerialTypeKey), std::string(serialType));
    return registry_.getMatchingServices(*query, iterator);
}

std::vector<std::string> DeviceFinder::listCalloutPaths(RegistryObject iterator) {
    std::vector<std::string> paths;
    // Cleared first, so awaitingSetup() reflects only this walk.
    awaitingSetup_.clear();
    while (const RegistryObject service = registry_.iteratorNext(iterator)) {
        // A service without a usable node has nothing to open; it is left out.
        if (auto path = readStringProperty(registry_, service, kCalloutDeviceKey)) {
            paths.push_back(std::move(*path));
        } else if (auto waiting = readStringProperty(registry_, service, kAwaitingSetupKey)) {
            awaitingSetup_.push_back(std::move(*waiting));
        }
        registry_.release(service);
    }
    registry_.release(iterator);
    return paths;
}
