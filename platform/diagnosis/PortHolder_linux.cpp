#include "PortHolder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The running process `pid` and its command name, if it is still there to be seen.
std::optional<PortHolder> livingProcess(const fs::path& proc, int pid, int self) {
    if (pid <= 0 || pid == self) {
        return std::nullopt;
    }
    std::ifstream comm(proc / std::to_string(pid) / "comm");
    std::string name;
    if (!std::getline(comm, name) || name.empty()) {
        return std::nullopt;
    }
    return PortHolder{pid, name};
}

// Lines such as "1: FLOCK  ADVISORY  WRITE 4242 00:05:123 0 EOF": the holder's pid, then the
// file system's device in hex and the inode. Lines with "->" are processes waiting for a lock.
std::optional<PortHolder> lockOwner(const fs::path& proc, const struct stat& node, int self) {
    std::ifstream locks(proc / "locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number;
        std::string kind;
        std::string mode;
        std::string access;
        int pid = 0;
        std::string where;
        if (!(fields >> number >> kind) || kind == "->" || !(fields >> mode >> access >> pid >> where)) {
            continue;
        }
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3 ||
            major != ::major(node.st_dev) || minor != ::minor(node.st_dev) || inode != node.st_ino) {
            continue;
        }
        if (auto holder = livingProcess(proc, pid, self)) {
            return holder;
        }
    }
    return std::nullopt;
}

// The pid a /proc entry stands for; none for the entries that are not processes.
std::optional<int> processEntry(const std::string& name) {
    int pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size()) {
        return std::nullopt;
    }
    return pid;
}

bool opensNode(const fs::path& descriptors, const struct stat& node) {
    std::error_code error;
    for (fs::directory_iterator it(descriptors, error), end; !error && it != end; it.increment(error)) {
        struct stat target {};
        if (::stat(it->path().c_str(), &target) == 0 && S_ISCHR(target.st_mode) &&
            target.st_rdev == node.st_rdev) {
            return true;
        }
    }
    return false;
}

// Only the descriptors of our own user's processes can be read, unless we are root.
std::optional<PortHolder> descriptorOwner(const fs::path& proc, const struct stat& node, int self) {
    std::error_code error;
    for (fs::directory_iterator it(proc, error), end; !error && it != end; it.increment(error)) {
        const std::optional<int> pid = processEntry(it->path().filename().string());
        if (!pid || *pid == self || !opensNode(it->path() / "fd", node)) {
            continue;
        }
        if (auto holder = livingProcess(proc, *pid, self)) {
            return holder;
        }
    }
    return std::nullopt;
}

// A UUCP lock file holds the pid as ten ASCII digits and a line feed, or in older programs as
// a binary int.
int lockFilePid(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::istringstream text(content);
    int pid = 0;
    if (text >> pid && (text >> std::ws).eof()) {
        return pid;
    }
    if (content.size() == sizeof pid) {
        std::memcpy(&pid, content.data(), sizeof pid);
        return pid;
    }
    return 0;
}

// A lock file whose process has gone is stale and holds nothing.
std::optional<PortHolder> lockFileOwner(const HolderRoots& roots, const std::string& ttyName, int self) {
    for (const fs::path& folder : roots.lockFolders) {
        if (auto holder = livingProcess(roots.proc, lockFilePid(folder / ("LCK.." + ttyName)), self)) {
            return holder;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<PortHolder> findPortHolder(const fs::path& node, const std::string& ttyName,
                                         const HolderRoots& roots, int self) {
    struct stat identity {};
    if (::stat(node.c_str(), &identity) != 0) {
        return lockFileOwner(roots, ttyName, self);
    }
    if (auto holder = lockOwner(roots.proc, identity, self)) {
        return holder;
    }
    if (auto holder = descriptorOwner(roots.proc, identity, self)) {
        return holder;
    }
    return lockFileOwner(roots, ttyName, self);
}
