/*
 * Checks that a path, or an already opened descriptor, refers to the character device with the
 * listed major and minor numbers. Both public calls fill a stat record, one from the path and one
 * from the descriptor, and hand it to one shared comparison. That comparison returns nothing on a
 * match, or an otherNode error whose message names what was found instead. A failing stat or fstat
 * gives the errno error rather than a refusal.
 */
#include "platform/port/DeviceNode.h"

#include <sys/stat.h>
#include <sys/types.h>
#if __has_include(<sys/sysmacros.h>)
#include <sys/sysmacros.h>
#endif

#include <cerrno>

namespace {

// Only called for nodes that are not character devices, so that kind never needs a name here.
std::string kindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return "a regular file";
    }
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    return "an unknown kind of node";
}

// A character device with other numbers is refused as well, and its own numbers go into the
// message beside the listed ones.
std::optional<SerialError> refuseOther(const struct stat& node, const std::string& path,
                                       DeviceNumbers listed) {
    std::string found;
    if (!S_ISCHR(node.st_mode)) {
        found = kindOf(node.st_mode);
    } else if (const DeviceNumbers numbers{.majorNumber = major(node.st_rdev),
                                                   .minorNumber = minor(node.st_rdev)};
               numbers != listed) {
        found = "the character device " + numbers.text();
    } else {
        return std::nullopt;
    }
    SerialError error = SerialError::of(SerialErrorKind::otherNode, path);
    error.message = "the node is " + found + ", not the serial device " + listed.text() +
                    " that was listed";
    return error;
}

}  // namespace

std::optional<SerialError> refuseOtherNode(const std::string& path, DeviceNumbers listed) {
    struct stat node {};
    // stat follows symbolic links, so a link is judged by the node it leads to.
    if (::stat(path.c_str(), &node) != 0) {
        return SerialError::fromErrno(errno, path);
    }
    return refuseOther(node, path, listed);
}

std::optional<SerialError> refuseOtherOpenedNode(int fd, const std::string& path,
                                                 DeviceNumbers listed) {
    struct stat node {};
    if (::fstat(fd, &node) != 0) {
        return SerialError::fromErrno(errno, path);
    }
    return refuseOther(node, path, listed);
}
