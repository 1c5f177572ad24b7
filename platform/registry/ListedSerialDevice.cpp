/*
 * Finds the serial device listed under a callout or dial-in path by walking the registry's
 * serial-client services and taking the first one that matches the path and also has a tty name
 * and parseable device numbers.
 */
#include "platform/registry/ListedSerialDevice.h"

std::optional<ListedSerialDevice> findSerialDevice(DeviceRegistry& registry,
                                                   const std::string& path) {
    const std::optional<MatchingQuery> query = registry.serviceMatching(kSerialClientClass);
    RegistryObject iterator = kNoRegistryObject;
    if (!query || registry.getMatchingServices(*query, iterator) != kRegistrySuccess) {
        return std::nullopt;
    }
    std::optional<ListedSerialDevice> found;
    // The walk goes on past a match so that every service is released; `!found` skips the property
    // reads for those.
    while (const RegistryObject service = registry.iteratorNext(iterator)) {
        if (!found && (readStringProperty(registry, service, kCalloutDeviceKey) == path ||
                       readStringProperty(registry, service, kDialinDeviceKey) == path)) {
            auto name = readStringProperty(registry, service, kTtyDeviceKey);
            const auto numbers = readStringProperty(registry, service, kDeviceNumbersKey);
            const auto parsed = numbers ? DeviceNumbers::parse(*numbers) : std::nullopt;
            // A match without a name or numbers leaves `found` empty, so a later service listing
            // the same path can still be taken.
            if (name && parsed) {
                found = ListedSerialDevice{
                    .path = path, .ttyName = std::move(*name), .numbers = *parsed};
            }
        }
        registry.release(service);
    }
    registry.release(iterator);
    return found;
}
