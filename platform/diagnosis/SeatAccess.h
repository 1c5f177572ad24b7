#pragma once

#include <filesystem>

#include "platform/device/DeviceNumbers.h"

// Whether udev tags the character device `uaccess`, in its record under `udev` (its run-time
// folder, /run/udev): systemd-logind then gives the device to the user of the active local
// session through an access control list, and takes it back when that session ends or
// another one becomes active.
bool grantedToActiveSession(DeviceNumbers device, const std::filesystem::path& udev);
