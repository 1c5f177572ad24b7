#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The major and minor number of a character device: what identifies the device behind a node,
// whatever the node's path or name. The registry hands them out as "major:minor", the form of
// sysfs's dev attribute, so that the port can tell the listed device from whatever else a
// path may lead to.
struct DeviceNumbers {
    std::uint32_t majorNumber = 0;
    std::uint32_t minorNumber = 0;

    // "188:0", with one final line feed allowed; none for anything else.
    static std::optional<DeviceNumbers> parse(std::string_view text);
    // Two runs of decimal digits, such as uevent's MAJOR and MINOR values.
    static std::optional<DeviceNumbers> fromParts(std::string_view majorText,
                                                  std::string_view minorText);
    [[nodiscard]] std::string text() const;

    friend bool operator==(const DeviceNumbers&, const DeviceNumbers&) = default;
};
