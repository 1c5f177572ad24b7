/*
 * Tests the serial device finder and its registry over a fake sysfs tree that FixtureSysfs builds.
 * Each test adds tty entries, uevent text, dev attributes or udev records, then builds a
 * DeviceRegistry on the tree's roots. scanTree is the shared path: it queries findSerialDevices,
 * and only on success lists the callout paths and the ttys awaiting setup. It then requires that
 * the registry holds no live objects. Registry tests walk getMatchingServices, iteratorNext,
 * readStringProperty and release by hand, and release every handle they take so the counts stay
 * exact.
 */
#include "serial/DeviceFinder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/FixtureSysfs.h"

namespace {

// The result of one scan; paths and awaitingSetup stay empty when the query fails.
struct Scan {
    RegistryStatus status;
    std::vector<std::string> paths;
    std::vector<std::string> awaitingSetup;
};

// One scan as the window runs it, checking that it leaves nothing behind.
Scan scanTree(const FixtureSysfs& sysfs, std::string_view type = kAnySerialStream) {
    // A fresh registry per scan, so liveObjects counts only the handles this scan took.
    DeviceRegistry registry(sysfs.roots());
    DeviceFinder finder(registry);
    RegistryObject iterator = kNoRegistryObject;
    // The iterator starts as kNoRegistryObject, and the status alone tells whether the query
    // filled it.
    Scan result{finder.findSerialDevices(type, iterator), {}, {}};
    if (result.status == kRegistrySuccess) {
        result.paths = finder.listCalloutPaths(iterator);
        result.awaitingSetup = finder.awaitingSetup();
    } else {
        EXPECT_EQ(iterator, kNoRegistryObject) << "a failed query must not write the iterator";
    }
    // Zero live objects means the finder released the iterator and every service it drew from it.
    EXPECT_EQ(registry.liveObjects(), 0u);
    return result;
}

class DeviceFinderTest : public testing::Test {
protected:
    Scan scan(std::string_view type = kAnySerialStream) { return scanTree(sysfs, type); }

    // Maps a node name to the fixture's dev path, which is the form the finder lists.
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

// Natural order compares the digits by value, so ttyS2 comes before ttyS10, where plain string
// order would put ttyS10 first; the virtual tty1 is left out.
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
    // ttyUSB0's DEVNAME names node ttyUSB7, while ttyUSB1's uevent has no DEVNAME, so its entry
    // name is used.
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
    // Only ttyUSB5 survives: a climbing DEVNAME, "..", an empty name, a name with a folder part,
    // and a device link to a missing target are all dropped.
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

// The kernel makes a new node root's alone, and udev sets it up a moment later; a node
// opened in between refuses us for good. So where udev runs, a tty waits for udev's record,
// and the finder tells which ones wait.
struct UdevCase {
    const char* what;
    bool udevRuns;
    bool recordWritten;
    // Else only the dev attribute gives them.
    bool numbersInUevent;
    bool listed;
};

TEST(DeviceFinderUdev, WhereUdevRunsATtyWaitsForItsRecord) {
    // A tty is listed when udev does not run or its own record exists; otherwise it shows in
    // awaitingSetup instead.
    const std::vector<UdevCase> cases{
        {"udev done, numbers from uevent", true, true, true, true},
        {"udev done, numbers from dev", true, true, false, true},
        {"udev not done yet, numbers from uevent", true, false, true, false},
        {"udev not done yet, numbers from dev", true, false, false, false},
        {"no udev, numbers from uevent", false, false, true, true},
        {"no udev, numbers from dev", false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureSysfs sysfs;
        const DeviceNumbers numbers{188, 3};
        // With the numbers in the uevent, no text is passed; otherwise a DEVNAME-only uevent
        // leaves the dev attribute, written from numbers, as their only source.
        sysfs.addSerialTty("ttyUSB3", c.numbersInUevent ? std::nullopt
                                                        : std::optional<std::string>("DEVNAME=ttyUSB3\n"),
                           numbers);
        if (c.udevRuns) {
            sysfs.startUdev();
        }
        // Another device's record, which must not count for this one.
        sysfs.addUdevRecord({188, 4});
        if (c.recordWritten) {
            sysfs.addUdevRecord(numbers);
        }
        const std::vector<std::string> expected{sysfs.devPath("ttyUSB3").string()};
        const Scan found = scanTree(sysfs);
        EXPECT_EQ(found.paths, c.listed ? expected : std::vector<std::string>{});
        // For this single tty, awaitingSetup is exactly the complement of paths.
        EXPECT_EQ(found.awaitingSetup, c.listed ? std::vector<std::string>{} : expected);
    }
}

// A dev attribute and a uevent that disagree: the record is looked up under uevent's numbers.
TEST(DeviceFinderUdev, UeventComesBeforeTheDevAttribute) {
    FixtureSysfs sysfs;
    // The uevent says 188:0 and the dev attribute says 188:9, so a record under 188:9 is not
    // enough, and the tty is listed only once 188:0 is written.
    sysfs.addSerialTty("ttyUSB0", "MAJOR=188\nMINOR=0\nDEVNAME=ttyUSB0\n", {188, 9});
    sysfs.startUdev();
    sysfs.addUdevRecord({188, 9});
    EXPECT_TRUE(scanTree(sysfs).paths.empty());
    sysfs.addUdevRecord({188, 0});
    EXPECT_EQ(scanTree(sysfs).paths, std::vector<std::string>{sysfs.devPath("ttyUSB0").string()});
}

// Our read stops at 64 KiB, so a uevent that fills it may have been cut anywhere; no real one
// comes near that size. Each text names its node in its first line, so only the size decides.
TEST_F(DeviceFinderTest, UeventThatFillsTheReadLimitIsNotTrusted) {
    constexpr std::size_t kReadLimit = 64 * 1024;
    // Builds a uevent of exactly size bytes that ends in a newline: it pads with X= lines of up to
    // 60 x's, which may overshoot by a few bytes, then cuts to size - 1 and appends "\n".
    const auto ueventOfSize = [](const std::string& node, std::size_t size) {
        std::string text = "DEVNAME=" + node + "\nMAJOR=188\nMINOR=0\n";
        while (text.size() < size) {
            text += "X=" + std::string(std::min<std::size_t>(size - text.size(), 60), 'x') + "\n";
        }
        text.resize(size - 1);
        return text + "\n";
    };
    sysfs.addSerialTty("ttyUSB0", ueventOfSize("ttyUSB0", kReadLimit));
    sysfs.addSerialTty("ttyUSB1", ueventOfSize("ttyUSB1", kReadLimit - 1));
    sysfs.addSerialTty("ttyUSB2", ueventOfSize("ttyUSB2", kReadLimit + 1));
    ASSERT_EQ(std::filesystem::file_size(sysfs.ttyClass() / "ttyUSB0/uevent"), kReadLimit);
    ASSERT_EQ(std::filesystem::file_size(sysfs.ttyClass() / "ttyUSB1/uevent"), kReadLimit - 1);
    // Only the 65535-byte text is trusted; 65536 bytes fills the read limit and 65537 bytes
    // exceeds it.
    EXPECT_EQ(scan().paths, std::vector<std::string>{dev("ttyUSB1")});
}

TEST_F(DeviceFinderTest, UnreadableTtyClassIsAFailedQuery) {
    // A missing tty class folder and a plain file in its place both give kRegistryError, not an
    // empty success.
    std::filesystem::remove_all(sysfs.ttyClass());
    EXPECT_EQ(scan().status, kRegistryError);
    // A file where the folder should be.
    std::ofstream(sysfs.ttyClass()) << "not a folder";
    EXPECT_EQ(scan().status, kRegistryError);
}

TEST_F(DeviceFinderTest, OnlyTheAnyStreamTypeMatchesOnLinux) {
    sysfs.addSerialTty("ttyUSB0");
    // The modem stream type lists nothing, while IOSerialStream lists the tty.
    EXPECT_EQ(scan("IOModemSerialStream").paths, std::vector<std::string>{});
    EXPECT_EQ(scan("IOSerialStream").paths, std::vector<std::string>{dev("ttyUSB0")});
}

TEST(DeviceRegistry, RefusesClassesItDoesNotHold) {
    DeviceRegistry registry;
    // A default-constructed registry refuses an unknown class: serviceMatching has no value, and
    // getMatchingServices returns an error without touching the iterator.
    EXPECT_FALSE(registry.serviceMatching("IOUSBDevice").has_value());
    RegistryObject iterator = kNoRegistryObject;
    EXPECT_EQ(registry.getMatchingServices({"IOUSBDevice", {}}, iterator), kRegistryError);
    EXPECT_EQ(iterator, kNoRegistryObject);
}

struct NumbersSource {
    const char* what;
    std::optional<std::string> dev;
    std::string uevent;
    std::optional<std::string> given;
};

// The port checks the node against these numbers, so they come from the entry itself.
TEST(DeviceRegistry, DeviceNumbersFromUeventElseFromDev) {
    // The uevent's MAJOR/MINOR win over dev, and a garbled minor falls back to dev. A dev text
    // without ":minor" and no uevent numbers gives no property.
    const std::vector<NumbersSource> cases{
        {"both", "188:5\n", "MAJOR=188\nMINOR=6\n", "188:6"},
        {"dev alone", "188:5\n", "DEVNAME=ttyUSB0\n", "188:5"},
        {"uevent alone", std::nullopt, "MAJOR=188\nMINOR=6\n", "188:6"},
        {"uevent garbled", "188:5\n", "MAJOR=188\nMINOR=x\n", "188:5"},
        {"dev garbled, no uevent numbers", "188\n", "DEVNAME=ttyUSB0\n", std::nullopt},
        {"neither", std::nullopt, "DEVNAME=ttyUSB0\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureSysfs sysfs;
        sysfs.addSerialTty("ttyUSB0", c.uevent);
        const auto devFile = sysfs.ttyClass() / "ttyUSB0/dev";
        // The fixture's dev file is removed first, so the cases with no dev text have none at all.
        std::filesystem::remove(devFile);
        if (c.dev) {
            std::ofstream(devFile) << *c.dev;
        }
        DeviceRegistry registry(sysfs.roots());
        RegistryObject iterator = kNoRegistryObject;
        ASSERT_EQ(registry.getMatchingServices(*registry.serviceMatching(kSerialClientClass), iterator),
                  kRegistrySuccess);
        // Takes the single tty's service; both handles are released so the next case starts clean.
        const RegistryObject service = registry.iteratorNext(iterator);
        EXPECT_EQ(readStringProperty(registry, service, kDeviceNumbersKey), c.given);
        registry.release(service);
        registry.release(iterator);
    }
}

TEST(DeviceRegistry, StaleOrWrongHandlesGiveNothing) {
    FixtureSysfs sysfs;
    sysfs.addSerialTty("ttyUSB0");
    DeviceRegistry registry(sysfs.roots());
    RegistryObject iterator = kNoRegistryObject;
    ASSERT_EQ(registry.getMatchingServices(*registry.serviceMatching(kSerialClientClass), iterator),
              kRegistrySuccess);
    const RegistryObject service = registry.iteratorNext(iterator);
    // Handles are checked by kind: a service is no iterator, an iterator carries no properties,
    // and an unknown key yields no property.
    EXPECT_EQ(registry.iteratorNext(service), kNoRegistryObject) << "a service is no iterator";
    EXPECT_EQ(registry.createProperty(iterator, kCalloutDeviceKey), kNoRegistryObject);
    EXPECT_EQ(registry.createProperty(service, "IOSomethingElse"), kNoRegistryObject);
    EXPECT_EQ(readStringProperty(registry, service, kTtyDeviceKey), "ttyUSB0");
    EXPECT_EQ(readStringProperty(registry, service, kDeviceNumbersKey), "188:0");
    registry.release(service);
    registry.release(iterator);
    // Once released, the iterator handle is stale, and iteratorNext gives nothing rather than
    // reaching freed state.
    EXPECT_EQ(registry.iteratorNext(iterator), kNoRegistryObject) << "released";
    EXPECT_EQ(registry.liveObjects(), 0u);
}

}  // namespace
