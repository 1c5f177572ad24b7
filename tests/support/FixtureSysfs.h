#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "DeviceRegistry.h"

// A small sysfs and /dev of the test's own, in a temporary folder removed afterwards.
class FixtureSysfs {
public:
    FixtureSysfs();
    ~FixtureSysfs();
    FixtureSysfs(const FixtureSysfs&) = delete;
    FixtureSysfs& operator=(const FixtureSysfs&) = delete;

    [[nodiscard]] RegistryRoots roots() const { return {root_ / "sys", root_ / "dev"}; }
    [[nodiscard]] std::filesystem::path devPath(const std::string& node) const;

    // A tty with hardware behind it. Its uevent names the node, unless `uevent` says otherwise.
    void addSerialTty(const std::string& entry, std::optional<std::string> uevent = std::nullopt);
    // A tty without hardware, such as a virtual console.
    void addVirtualTty(const std::string& entry);
    // The node in the fixture's dev folder: a link to a real device such as a pty slave.
    void linkNode(const std::string& node, const std::filesystem::path& target);
    // The adapter of a pseudo-terminal: a serial tty whose node leads to the slave.
    void addAdapter(const std::string& node, const std::filesystem::path& slave);
    void remove(const std::string& entry);
    [[nodiscard]] std::filesystem::path ttyClass() const { return root_ / "sys/class/tty"; }

private:
    std::filesystem::path root_;
};
