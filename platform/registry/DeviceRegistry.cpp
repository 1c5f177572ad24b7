/*
 * Copies one text property of a service and releases its value object before returning, so no
 * handle outlives the call.
 */
#include "platform/registry/DeviceRegistry.h"

std::optional<std::string> readStringProperty(DeviceRegistry& registry, RegistryObject service,
                                              std::string_view key) {
    const RegistryObject property = registry.createProperty(service, key);
    // A missing property gives nullopt, unlike a present property with empty text.
    if (property == kNoRegistryObject) {
        return std::nullopt;
    }
    std::string text = registry.propertyText(property);
    registry.release(property);
    return text;
}
