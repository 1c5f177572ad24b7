#include "platform/diagnosis/AccessRefusal.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "platform/diagnosis/SeatAccess.h"

namespace {

bool holds(const std::vector<unsigned>& groups, unsigned groupId) {
    return std::ranges::find(groups, groupId) != groups.end();
}

// Joining root's group would open far more than the adapter, and a group without read and
// write access gains nothing: the node is not yet set up for users, as in the moment after
// plugging in, before udev has given it its group and mode.
bool groupCanBeJoinedForIt(unsigned groupId, unsigned mode) {
    return groupId != 0 && (mode & S_IRGRP) != 0 && (mode & S_IWGRP) != 0;
}

std::string octal(unsigned mode) {
    std::ostringstream text;
    text << std::oct << std::setw(4) << std::setfill('0') << (mode & 07777U);
    return text.str();
}

// Logind's access control list lets in the user of the active session whatever the groups, so
// only a process outside that session can be refused where a group would have helped.
bool refusedOutsideSession(const std::filesystem::path& node, const Accounts& accounts,
                           const std::filesystem::path& udev) {
    struct stat identity {};
    return ::stat(node.c_str(), &identity) == 0 &&
           groupCanBeJoinedForIt(identity.st_gid, identity.st_mode) &&
           !holds(accounts.processGroups(), identity.st_gid) &&
           grantedToActiveSession(
               {.majorNumber = major(identity.st_rdev), .minorNumber = minor(identity.st_rdev)}, udev);
}

// No advice can rest on what a database did not say: the explanation says which one did not
// answer, and what to run to see whether it answers again. For example "ttyUSB0 belongs to the
// group 20, but the group database did not answer when asked for its name (Connection
// refused); once it answers (getent group 20), start the program again".
std::string unanswered(const std::string& known, const AccountsFailure& failure,
                       const std::string& question, const std::string& check) {
    std::string text = known + ", but " +
                       (failure.database == AccountsFailure::Database::users ? "the user database"
                                                                             : "the group database") +
                       " did not answer when asked for " + question;
    if (failure.errorNumber) {
        text += " (" + std::string(std::strerror(*failure.errorNumber)) + ")";
    }
    return text + "; once it answers (" + check + "), start the program again";
}

// Serial nodes belong to root and a group that may use them: dialout on Debian and Ubuntu,
// uucp on Arch. A process takes its groups at login, so a group joined since does not count
// until the next one.
std::string explainByGroup(const std::filesystem::path& node, const std::string& ttyName,
                           const Accounts& accounts) {
    struct stat identity {};
    if (::stat(node.c_str(), &identity) != 0) {
        return {};
    }
    const unsigned groupId = identity.st_gid;
    const AccountAnswer<std::string> groupName = accounts.groupName(groupId);
    const std::string group = groupName.value.empty() ? std::to_string(groupId) : groupName.value;
    if (!groupCanBeJoinedForIt(groupId, identity.st_mode)) {
        return "no group that a user may join can open " + ttyName + " (group " + group + ", mode " +
               octal(identity.st_mode) + "); plug the adapter in again, or add a udev rule that gives it a group such as "
               "dialout, then start the program again";
    }
    if (holds(accounts.processGroups(), groupId)) {
        return "the program has the rights of the " + group +
               " group and is still refused; an access control list (ACL) on " + ttyName +
               ", or a confinement such as a snap or flatpak, keeps it out";
    }
    if (groupName.failure) {
        return unanswered(ttyName + " belongs to the group " + group, *groupName.failure, "its name",
                          "getent group " + group);
    }
    const std::string belongs = ttyName + " belongs to the " + group + " group";
    const AccountAnswer<std::string> userName = accounts.userName();
    if (userName.failure) {
        return unanswered(belongs, *userName.failure, "the name of the user the program runs as", "id");
    }
    std::string user = userName.value;
    if (!user.empty()) {
        const AccountAnswer<std::vector<unsigned>> groups = accounts.groupsOfUser(user);
        if (groups.failure) {
            return unanswered(belongs, *groups.failure, user + "'s groups", "id " + user);
        }
        if (holds(groups.value, groupId)) {
            return user + " joined the " + group +
                   " group after this login began; log out completely and back in, or restart the computer, then "
                   "start the program again";
        }
    }
    // No one can be added to a group the system has no name for.
    if (groupName.value.empty()) {
        return ttyName + " belongs to the group " + group +
               ", which has no name on this system; add a udev rule that gives it a group such as dialout, then "
               "start the program again";
    }
    if (user.empty()) {
        user = "$USER";
    }
    return user + " is not in the " + group + " group that " + ttyName + " belongs to; run \"sudo usermod -aG " +
           group + " " + user + "\", log out and back in, then start the program again";
}

}  // namespace

std::string explainRefusal(const std::filesystem::path& node, const std::string& ttyName,
                           const Accounts& accounts, const std::filesystem::path& udev) {
    std::string explanation = explainByGroup(node, ttyName, accounts);
    if (!explanation.empty() && refusedOutsideSession(node, accounts, udev)) {
        explanation =
            "the program runs outside the active session at the computer, whose user alone gets " +
            ttyName +
            " without a group (as over SSH, or as a second user or a service); start it from " +
            "that session, or else: " + explanation;
    }
    return explanation;
}
