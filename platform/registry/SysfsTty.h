#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/device/DeviceNumbers.h"

// Pure helpers for reading Linux's tty class in sysfs. They never touch the file system, so
// strange entries can be tried on them directly.

// The DEVNAME value of a uevent file's text, if it has one.
std::optional<std::string> ueventDevName(std::string_view uevent);

// The MAJOR and MINOR values of a uevent file's text, if it has both and they are numbers.
std::optional<DeviceNumbers> ueventDeviceNumbers(std::string_view uevent);

// True for a single, harmless file name: not empty, no "/", not "." or "..", no NUL. Anything
// else could lead a path out of the device folder.
bool isPlainNodeName(std::string_view name);

// "ttyS2" before "ttyS10": digit runs compare by their value.
bool naturalLess(std::string_view a, std::string_view b);
