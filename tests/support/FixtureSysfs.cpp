/*
 * Builds a fake sysfs, /dev and udev run folder in a fresh temporary folder, and roots() hands
 * them to the registry. A serial tty gets a sys/class/tty entry with dev and uevent files and a
 * device link to a folder under sys/devices. A virtual tty gets only a uevent. Nodes in dev are
 * symlinks to real devices. addAdapter uses the real numbers of a pty slave, so the entry and its
 * node agree. Udev counts as running once its control file exists, and its record of a device is a
 * file named by the device's numbers.
 */
#include "tests/support/FixtureSysfs.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

DeviceNumbers deviceNumbersOf(const fs::path& node) {
    struct stat status {};
    // stat follows symlinks, so a link that leads to a character device passes.
    if (::stat(node.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) {
        throw std::runtime_error("not a character device: " + node.string());
    }
    return {major(status.st_rdev), minor(status.st_rdev)};
}

FixtureSysfs::FixtureSysfs() {
    std::string pattern = (fs::temp_directory_path() / "varnok-sysfs-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why it gets the string's own buffer.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root_ = pattern;
    // Readable by all, so that a test may look at it as an unprivileged user.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(ttyClass());
    fs::create_directories(root_ / "sys/devices");
    fs::create_directories(root_ / "dev");
}

FixtureSysfs::~FixtureSysfs() {
    std::error_code ignored;
    // Gives the owner back full access to the tty class folder first, in case a test took it away
    // and remove_all would fail. Errors are ignored so that the destructor never throws.
    fs::permissions(ttyClass(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
}

fs::path FixtureSysfs::devPath(const std::string& node) const { return root_ / "dev" / node; }

void FixtureSysfs::addSerialTty(const std::string& entry, std::optional<std::string> uevent,
                                DeviceNumbers numbers) {
    const fs::path hardware = root_ / "sys/devices" / entry;
    fs::create_directories(hardware);
    const fs::path folder = ttyClass() / entry;
    fs::create_directories(folder);
    // The device link is what sets a tty with hardware apart from a virtual one.
    fs::create_directory_symlink(hardware, folder / "device");
    std::ofstream(folder / "dev") << numbers.text() << "\n";
    // Default example: with {188, 0} and entry "ttyUSB0" the uevent reads MAJOR=188, MINOR=0 and
    // DEVNAME=ttyUSB0, one per line.
    std::ofstream(folder / "uevent") << uevent.value_or(
        "MAJOR=" + std::to_string(numbers.majorNumber) + "\nMINOR=" +
        std::to_string(numbers.minorNumber) + "\nDEVNAME=" + entry + "\n");
}

void FixtureSysfs::addVirtualTty(const std::string& entry) {
    const fs::path folder = ttyClass() / entry;
    fs::create_directories(folder);
    // No dev file and no device link, with fixed numbers in the uevent.
    std::ofstream(folder / "uevent") << "MAJOR=4\nMINOR=1\nDEVNAME=" << entry << "\n";
}

void FixtureSysfs::linkNode(const std::string& node, const fs::path& target) {
    // Throws if the node already exists.
    fs::create_symlink(target, devPath(node));
}

void FixtureSysfs::addAdapter(const std::string& node, const fs::path& slave) {
    addSerialTty(node, std::nullopt, deviceNumbersOf(slave));
    linkNode(node, slave);
}

void FixtureSysfs::startUdev() {
    fs::create_directories(root_ / "run/udev/data");
    // An empty file; only the fact that it exists matters.
    std::ofstream(root_ / "run/udev/control");
}

void FixtureSysfs::addUdevRecord(DeviceNumbers numbers, const std::string& lines) {
    fs::create_directories(root_ / "run/udev/data");
    // The file name is "c" followed by the same numbers text that goes into a tty's dev file.
    std::ofstream(root_ / "run/udev/data" / ("c" + numbers.text())) << lines;
}

void FixtureSysfs::remove(const std::string& entry) {
    fs::remove_all(ttyClass() / entry);
    std::error_code ignored;
    // The node may never have been made, so its absence is ignored.
    fs::remove(devPath(entry), ignored);
}
