#pragma once

#include <string>
#include <string_view>

// A USB-to-serial adapter: "usbserial" in its path in any letter case, as macOS names them,
// or a node called ttyUSB..., as Linux names them. ttyS and ttyACM lines are other things.
bool isUsbSerialAdapter(std::string_view path);

// The adapter's name as the user sees it: every "/dev/cu." taken out, then a leading "/dev/";
// controls and format characters in it escaped, since a path is the system's text.
std::string deviceName(std::string_view path);
