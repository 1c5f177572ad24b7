#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A small device registry in the manner of a kernel object registry: queries hand out
// numbered objects (iterators, services, property values) that their taker must release.
// The Linux backend reads sysfs; another platform's backend would sit behind the same calls.

using RegistryObject = std::uint32_t;
inline constexpr RegistryObject kNoRegistryObject = 0;

using RegistryStatus = std::int32_t;
inline constexpr RegistryStatus kRegistrySuccess = 0;
// The general failure: the query could not be built or the registry could not be read.
inline constexpr RegistryStatus kRegistryError = 5;

inline constexpr std::string_view kSerialClientClass = "IOSerialBSDClient";
inline constexpr std::string_view kSerialTypeKey = "IOSerialBSDClientType";
inline constexpr std::string_view kAnySerialStream = "IOSerialStream";
inline constexpr std::string_view kCalloutDeviceKey = "IOCalloutDevice";
inline constexpr std::string_view kDialinDeviceKey = "IODialinDevice";
inline constexpr std::string_view kTtyDeviceKey = "IOTTYDevice";
// Our own key, not the registry's: the node's device numbers as "major:minor", so that the port
// opens only the device the registry listed, whatever the path leads to by then.
inline constexpr std::string_view kDeviceNumbersKey = "DeviceNumbers";
// Our own key too: the node's path, only while the system has yet to finish setting the device up
// (udev has not given the node its group and mode) and the service has no other property.
inline constexpr std::string_view kAwaitingSetupKey = "AwaitingSetup";

struct MatchingQuery {
    std::string className;
    std::map<std::string, std::string, std::less<>> properties;
};

// Where the registry looks. Only tests point it elsewhere.
struct RegistryRoots {
    std::filesystem::path sysfs{"/sys"};
    std::filesystem::path dev{"/dev"};
    // Where udev keeps its run-time state, when it runs at all.
    std::filesystem::path udev{"/run/udev"};
};

class DeviceRegistry {
public:
    explicit DeviceRegistry(RegistryRoots roots = {});

    // None for a class this registry does not hold.
    [[nodiscard]] std::optional<MatchingQuery> serviceMatching(std::string_view className) const;
    // Writes `iterator` only on success.
    RegistryStatus getMatchingServices(const MatchingQuery& query, RegistryObject& iterator);
    // The next service, or kNoRegistryObject once the iterator is used up.
    RegistryObject iteratorNext(RegistryObject iterator);
    // A property value object, or kNoRegistryObject when the service has no such property.
    RegistryObject createProperty(RegistryObject service, std::string_view key);
    [[nodiscard]] std::string propertyText(RegistryObject property) const;
    void release(RegistryObject object);

    // How many handed-out objects are not yet released.
    [[nodiscard]] std::size_t liveObjects() const { return objects_.size(); }

private:
    struct Iterator {
        std::vector<std::string> entries;
        std::size_t next = 0;
        bool waitForUdev = false;
    };
    struct Service {
        std::string entry;
        // A service that udev has not set up yet has no properties.
        bool waitForUdev = false;
    };
    struct Property {
        std::string text;
    };
    using Object = std::variant<Iterator, Service, Property>;

    RegistryObject add(Object object);
    template <typename T>
    T* find(RegistryObject handle);
    [[nodiscard]] std::optional<std::string> serviceProperty(const Service& service,
                                                             std::string_view key) const;

    RegistryRoots roots_;
    std::string ttyClass_;
    std::map<RegistryObject, Object> objects_;
    RegistryObject nextHandle_ = 1;
};

// Copies one text property of a service and releases the value object at once.
std::optional<std::string> readStringProperty(DeviceRegistry& registry, RegistryObject service,
                                              std::string_view key);
