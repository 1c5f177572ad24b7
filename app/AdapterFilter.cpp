/*
 * Decides from a device path's text alone whether it names a USB-to-serial adapter, and shortens
 * such a path into the name the user sees.
 */
#include "app/AdapterFilter.h"

#include <algorithm>
#include <cctype>

#include "platform/text/ControlEscapes.h"

namespace {

std::string lowercased(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string_view nodeName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool isUsbSerialAdapter(std::string_view path) {
    return lowercased(path).find("usbserial") != std::string::npos ||
           nodeName(path).starts_with("ttyUSB");
}

std::string deviceName(std::string_view path) {
    constexpr std::string_view kCalloutPrefix = "/dev/cu.";
    constexpr std::string_view kDevFolder = "/dev/";
    std::string name(path);
    for (std::size_t at = name.find(kCalloutPrefix); at != std::string::npos;
         at = name.find(kCalloutPrefix, at)) {
        name.erase(at, kCalloutPrefix.size());
    }
    if (name.starts_with(kDevFolder)) {
        name.erase(0, kDevFolder.size());
    }
    return escapedControls(name, "");
}
