#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/device/DeviceNumbers.h"
#include "platform/registry/DeviceRegistry.h"

// The numbers of the character device a path leads to; throws for anything else.
DeviceNumbers deviceNumbersOf(const std::filesystem::path& node);

// A small sysfs, /dev and udev state of the test's own, in a temporary folder removed
// afterwards. Udev does not run there until the test starts it.
class FixtureSysfs {
public:
    FixtureSysfs();
    ~FixtureSysfs();
    FixtureSysfs(const FixtureSysfs&) = delete;
    FixtureSysfs& operator=(const FixtureSysfs&) = delete;

    [[nodiscard]] RegistryRoots roots() const {
        return {root_ / "sys", root_ / "dev", root_ / "run/udev"};
    }
    [[nodiscard]] std::filesystem::path devPath(const std::string& node) const;

    // A tty with hardware behind it, with its device numbers in its dev attribute and its
    // uevent, which also names the node, unless `uevent` says otherwise.
    void addSerialTty(const std::string& entry, std::optional<std::string> uevent = std::nullopt,
                      DeviceNumbers numbers = {188, 0});
    // A tty without hardware, such as a virtual console.
    void addVirtualTty(const std::string& entry);
    // The node in the fixture's dev folder: a link to a real device such as a pty slave.
    void linkNode(const std::string& node, const std::filesystem::path& target);
    // The adapter of a pseudo-terminal: a serial tty with the slave's numbers, whose node leads
    // to the slave.
    void addAdapter(const std::string& node, const std::filesystem::path& slave);
    // Udev's control socket, which tells that udev runs, and its record of one device, which
    // tells that udev has set the device's node up; the record's lines as udev writes them.
    void startUdev();
    void addUdevRecord(DeviceNumbers numbers, const std::string& lines = "I:1\n");
    void remove(const std::string& entry);
    [[nodiscard]] std::filesystem::path ttyClass() const { return root_ / "sys/class/tty"; }
    // The temporary folder itself, for files of the test's own beside the fixture's.
    [[nodiscard]] const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};
