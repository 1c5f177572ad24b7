#include "platform/diagnosis/SeatAccess.h"

#include <fstream>
#include <string>

// A record names each tag twice: "G:" for every tag the device ever had since it appeared,
// "Q:" for the ones its last event gave it. Only the second goes away when the rule that
// tagged it is removed and the device is triggered again; records from before systemd 247
// have only the first.
bool grantedToActiveSession(DeviceNumbers device, const std::filesystem::path& udev) {
    std::ifstream record(udev / "data" / ("c" + device.text()));
    bool everTagged = false;
    bool listsCurrentTags = false;
    for (std::string line; std::getline(record, line);) {
        if (line.starts_with("Q:")) {
            listsCurrentTags = true;
            if (line == "Q:uaccess") {
                return true;
            }
        }
        everTagged = everTagged || line == "G:uaccess";
    }
    return everTagged && !listsCurrentTags;
}
