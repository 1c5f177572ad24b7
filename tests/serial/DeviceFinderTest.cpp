#include "DeviceFinder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FixtureSysfs.h"

namespace {

struct Scan {
    RegistryStatus status;
    std::vector<std::string> paths;
};

class DeviceFinderTest : public testing::Test {
protected:
    // One scan as the window runs it, checking that it leaves nothing behind.
    Scan scan(std::string_view type = kAnySerialStream) {
        DeviceRegistry registry(sysfs.roots());
        DeviceFinder finder(registry);
        RegistryObject iterator = kNoRegistryObject;
        Scan result{finder.findSerialDevices(type, iterator), {}};
        if (result.status == kRegistrySuccess) {
            result.paths = finder.listCalloutPaths(iterator);
        } else {
            EXPECT_EQ(iterator, kNoRegistryObject) << "a failed query must not write the iterator";
        }
        EXPECT_EQ(registry.liveObjects(), 0u);
        return result;
    }

    std::string dev(const std::string& node) const { return sysfs.devPath(node).string(); }

    FixtureSysfs sysfs;
};

TEST_F(DeviceFinderTest, NoTtyAtAll) {
    const Scan result = scan();
    EXPECT_EQ(result.status, kRegistrySuccess);
    EXPECT_TRUE(result.paths.empty());
}

TEST_F(DeviceFinderTest, VirtualTtysAreNotSerialDevices) {
    sysfs.addVirtualTty("tty0");
    sysfs.addVirtualTty("ptmx");
    EXPECT_TRUE(scan().paths.empty());
}

TEST_F(DeviceFinderTest, EverySerialDeviceInNaturalOrderUnfiltered) {
    sysfs.addSerialTty("ttyUSB0");
    sysfs.addVirtualTty("tty1");
    sysfs.addSerialTty("ttyS10");
    sysfs.addSerialTty("ttyACM0");
    sysfs.addSerialTty("ttyS2");
    const Scan result = scan();
    EXPECT_EQ(result.status, kRegistrySuccess);
    EXPECT_EQ(result.paths,
              (std::vector<std::string>{dev("ttyACM0"), dev("ttyS2"), dev("ttyS10"), dev("ttyUSB0")}));
}

TEST_F(DeviceFinderTest, NodeNamedByDevNameOrElseByTheEntry) {
    sysfs.addSerialTty("ttyUSB0", "MAJOR=188\nDEVNAME=ttyUSB7\n");
    sysfs.addSerialTty("ttyUSB1", "MAJOR=188\nMINOR=1\n");
    EXPECT_EQ(scan().paths, (std::vector<std::string>{dev("ttyUSB7"), dev("ttyUSB1")}));
}

TEST_F(DeviceFinderTest, MissingUeventFallsBackToTheEntryName) {
    sysfs.addSerialTty("ttyUSB3");
    std::filesystem::remove(sysfs.ttyClass() / "ttyUSB3/uevent");
    EXPECT_EQ(scan().paths, std::vector<std::string>{dev("ttyUSB3")});
}

// A DEVNAME that climbs out of the dev folder must never become a path to open.
TEST_F(DeviceFinderTest, StrangeEntriesAreLeftOutNotFollowed) {
    sysfs.addSerialTty("ttyUSB0", "DEVNAME=../../etc/passwd\n");
    sysfs.addSerialTty("ttyUSB1", "DEVNAME=..\n");
    sysfs.addSerialTty("ttyUSB2", "DEVNAME=\n");
    sysfs.addSerialTty("ttyUSB3", "DEVNAME=usb/ttyUSB3\n");
    sysfs.addSerialTty("ttyUSB4");
    std::filesystem::remove(sysfs.ttyClass() / "ttyUSB4/device");
    std::filesystem::create_directory_symlink("/nonexistent/hardware",
                                              sysfs.ttyClass() / "ttyUSB4/device");
    sysfs.addSerialTty("ttyUSB5");
    EXPECT_EQ(scan().paths, std::vector<std::string>{dev("ttyUSB5")});
}

TEST_F(DeviceFinderTest, UnreadableTtyClassIsAFailedQuery) {
    std::filesystem::remove_all(sysfs.ttyClass());
    EXPECT_EQ(scan().status, kRegistryError);
    // A file where the folder should be.
    std::ofstream(sysfs.ttyClass()) << "not a folder";
    EXPECT_EQ(scan().status, kRegistryError);
}

TEST_F(DeviceFinderTest, OnlyTheAnyStreamTypeMatchesOnLinux) {
    sysfs.addSerialTty("ttyUSB0");
    EXPECT_EQ(scan("IOModemSerialStream").paths, std::vector<std::string>{});
    EXPECT_EQ(scan("IOSerialStream").paths, std::vector<std::string>{dev("ttyUSB0")});
}

TEST(DeviceRegistry, RefusesClassesItDoesNotHold) {
    DeviceRegistry registry;
    EXPECT_FALSE(registry.serviceMatching("IOUSBDevice").has_value());
    RegistryObject iterator = kNoRegistryObject;
    EXPECT_EQ(registry.getMatchingServices({"IOUSBDevice", {}}, iterator), kRegistryError);
    EXPECT_EQ(iterator, kNoRegistryObject);
}

TEST(DeviceRegistry, StaleOrWrongHandlesGiveNothing) {
    FixtureSysfs sysfs;
    sysfs.addSerialTty("ttyUSB0");
    DeviceRegistry registry(sysfs.roots());
    RegistryObject iterator = kNoRegistryObject;
    ASSERT_EQ(registry.getMatchingServices(*registry.serviceMatching(kSerialClientClass), iterator),
              kRegistrySuccess);
    const RegistryObject service = registry.iteratorNext(iterator);
    EXPECT_EQ(registry.iteratorNext(service), kNoRegistryObject) << "a service is no iterator";
    EXPECT_EQ(registry.createProperty(iterator, kCalloutDeviceKey), kNoRegistryObject);
    EXPECT_EQ(registry.createProperty(service, "IOSomethingElse"), kNoRegistryObject);
    EXPECT_EQ(readStringProperty(registry, service, kTtyDeviceKey), "ttyUSB0");
    registry.release(service);
    registry.release(iterator);
    EXPECT_EQ(registry.iteratorNext(iterator), kNoRegistryObject) << "released";
    EXPECT_EQ(registry.liveObjects(), 0u);
}

}  // namespace
