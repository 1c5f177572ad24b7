#pragma once

#include <optional>
#include <string>

#include "platform/device/DeviceNumbers.h"
#include "platform/error/SerialError.h"

// Whatever a node's path leads to by the time we open it (a link to the user's own terminal, a
// file, a FIFO) would be opened, locked and set to our line settings. So the node must be the
// character device the registry listed: checked on the path before opening, so that nothing
// else is ever opened, and on the opened descriptor, in case the path changed in between.
// Each gives the reason for refusing, or none.
std::optional<SerialError> refuseOtherNode(const std::string& path, DeviceNumbers listed);
std::optional<SerialError> refuseOtherOpenedNode(int fd, const std::string& path,
                                                 DeviceNumbers listed);
