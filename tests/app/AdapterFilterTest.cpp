#include "app/AdapterFilter.h"

#include <gtest/gtest.h>

namespace {

struct FilterCase {
    const char* path;
    bool adapter;
    const char* name;
};

TEST(AdapterFilter, KeepsUsbSerialAdaptersAndNamesThem) {
    const FilterCase cases[] = {
        {"/dev/ttyUSB0", true, "ttyUSB0"},
        {"/dev/ttyUSB12", true, "ttyUSB12"},
        {"/dev/cu.usbserial-A10K3", true, "usbserial-A10K3"},
        {"/dev/cu.USBSerial-X", true, "USBSerial-X"},        // any letter case passes, kept as is
        {"/dev/cu.usbSERIAL/dev/cu.x", true, "usbSERIALx"},   // every "/dev/cu." goes
        {"/tmp/fixture/dev/ttyUSB0", true, "/tmp/fixture/dev/ttyUSB0"},
        {"/dev/ttyS0", false, "ttyS0"},
        {"/dev/ttyACM0", false, "ttyACM0"},
        {"/dev/cu.Bluetooth-Incoming-Port", false, "Bluetooth-Incoming-Port"},
        {"/dev/ttyusb0", false, "ttyusb0"},                  // the Linux node name is case-sensitive
        {"/dev/usb/ttyS1", false, "usb/ttyS1"},
        {"ttyUSB3", true, "ttyUSB3"},
        // A node that udev named from what a device says: nothing in it may reorder or clear
        // the window's text. Before the mend the override stayed in.
        {"/dev/ttyUSB0-\u202Eusbserial", true, "ttyUSB0-\\u202eusbserial"},
        {"/dev/cu.usbserial\x1b[2J", true, "usbserial\\x1b[2J"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isUsbSerialAdapter(c.path), c.adapter);
        EXPECT_EQ(deviceName(c.path), c.name);
    }
}

}  // namespace
