#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Where the system tells who has a device open. Only tests point these at fixture trees.
struct HolderRoots {
    std::filesystem::path proc = "/proc";
    std::vector<std::filesystem::path> lockFolders = {"/run/lock", "/var/lock"};
};

// A process that keeps a serial device to itself.
struct PortHolder {
    int pid = 0;
    std::string name;
};

// The process other than `self` that holds the device node: the owner of a lock on the node,
// else a process with the node open, else the one named by a UUCP lock file for `ttyName`.
// None when no living holder can be seen, as with another user's processes.
std::optional<PortHolder> findPortHolder(const std::filesystem::path& node, const std::string& ttyName,
                                         const HolderRoots& roots, int self);

// The process other than `self` that a UUCP lock file for `ttyName` names, if the file is a
// lock file at all, could have been written by that process (its owner's or root's), and the
// process lives. Quick enough to ask before every open.
std::optional<PortHolder> findLockFileHolder(const std::string& ttyName, const HolderRoots& roots, int self);
