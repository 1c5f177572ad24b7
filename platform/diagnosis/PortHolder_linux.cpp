#include "platform/diagnosis/PortHolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <system_error>

#include "platform/text/ControlEscapes.h"

namespace fs = std::filesystem;

namespace {

// A line of /proc/locks takes about 60 bytes, so this holds many thousands of locks, while
// the kernel's quadratic work to write the file out stays small.
constexpr std::size_t kLocksLimit = std::size_t{1} << 20;
constexpr std::size_t kProcFileLimit = 4096;

// Small files of /proc, read in one go with a bound, so that a file that grows without end
// (/proc/locks with a user's many locks, which the kernel writes out in quadratic time)
// costs no more than the bound.
std::string readBounded(const fs::path& file, std::size_t limit) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string content(limit, '\0');
    std::size_t size = 0;
    ssize_t n = 0;
    while (size < limit && (n = ::read(fd, content.data() + size, limit - size)) > 0) {
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    content.resize(size);
    return content;
}

// The running process `pid` and its command name, if it is still there to be seen. A zombie
// has ended and holds nothing.
std::optional<PortHolder> livingProcess(const fs::path& proc, int pid, int self) {
    if (pid <= 0 || pid == self) {
        return std::nullopt;
    }
    const fs::path entry = proc / std::to_string(pid);
    const std::string stat = readBounded(entry / "stat", kProcFileLimit);
    const auto nameEnd = stat.rfind(") ");
    if (nameEnd != std::string::npos && stat.compare(nameEnd + 2, 1, "Z") == 0) {
        return std::nullopt;
    }
    std::string name = readBounded(entry / "comm", kProcFileLimit);
    name.resize(std::min(name.size(), name.find('\n')));
    if (name.empty()) {
        return std::nullopt;
    }
    return PortHolder{.pid = pid, .name = escapedControls(name, "")};
}

// Lines such as "1: FLOCK  ADVISORY  WRITE 4242 00:05:123 0 EOF": the holder's pid, then the
// file system's device in hex and the inode. Lines with "->" are processes waiting for a lock.
// Past the bound, the holder is left to the look at the descriptors; a line cut at the bound
// is left out.
std::optional<PortHolder> lockOwner(const fs::path& proc, const struct stat& node, int self) {
    std::string content = readBounded(proc / "locks", kLocksLimit);
    content.resize(content.rfind('\n') + 1);
    std::istringstream locks(content);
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
// a binary int: a few bytes. Anyone may put anything in a lock folder, so nothing else is read:
// not a FIFO (whose open would wait for a writer), a device, a link, nor a file of any size.
constexpr std::size_t kLockFileLimit = 64;

struct LockFile {
    int pid = 0;
    uid_t owner = 0;
};

std::optional<int> lockFilePid(std::string_view content) {
    const auto first = content.find_first_not_of(" \t\n");
    const auto last = content.find_last_not_of(" \t\n");
    int pid = 0;
    if (first != std::string_view::npos) {
        const char* end = content.data() + last + 1;
        const auto [stop, error] = std::from_chars(content.data() + first, end, pid);
        if (error == std::errc() && stop == end) {
            return pid;
        }
    }
    if (content.size() == sizeof pid) {
        std::memcpy(&pid, content.data(), sizeof pid);
        return pid;
    }
    return std::nullopt;
}

std::optional<LockFile> readLockFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::array<char, kLockFileLimit> content{};
    struct stat identity {};
    ssize_t size = -1;
    if (::fstat(fd, &identity) == 0 && S_ISREG(identity.st_mode) &&
        identity.st_size <= static_cast<off_t>(content.size())) {
        size = ::read(fd, content.data(), content.size());
    }
    ::close(fd);
    if (size < 0) {
        return std::nullopt;
    }
    const auto pid = lockFilePid({content.data(), static_cast<std::size_t>(size)});
    if (!pid) {
        return std::nullopt;
    }
    return LockFile{.pid = *pid, .owner = identity.st_uid};
}

// A lock file may name any process: a stale one whose pid went to another program, or one
// put there to make us name pid 1. Only its writer can have been the process itself, or root
// for it; the user /proc gives its entry is the process's own.
bool lockFileCanBeFrom(const fs::path& proc, const LockFile& lock) {
    struct stat process {};
    return ::stat((proc / std::to_string(lock.pid)).c_str(), &process) == 0 &&
           (lock.owner == 0 || lock.owner == process.st_uid);
}

}  // namespace

std::optional<PortHolder> findLockFileHolder(const std::string& ttyName, const HolderRoots& roots, int self) {
    for (const fs::path& folder : roots.lockFolders) {
        const auto lock = readLockFile(folder / ("LCK.." + ttyName));
        if (!lock || !lockFileCanBeFrom(roots.proc, *lock)) {
            continue;
        }
        if (auto holder = livingProcess(roots.proc, lock->pid, self)) {
            return holder;
        }
    }
    return std::nullopt;
}

std::optional<PortHolder> findPortHolder(const fs::path& node, const std::string& ttyName,
                                         const HolderRoots& roots, int self) {
    struct stat identity {};
    if (::stat(node.c_str(), &identity) != 0) {
        return findLockFileHolder(ttyName, roots, self);
    }
    if (auto holder = lockOwner(roots.proc, identity, self)) {
        return holder;
    }
    if (auto holder = descriptorOwner(roots.proc, identity, self)) {
        return holder;
    }
    return findLockFileHolder(ttyName, roots, self);
}
