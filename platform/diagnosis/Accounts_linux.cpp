#include "Accounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>

namespace {

std::string userName() {
    const passwd* entry = getpwuid(geteuid());
    return entry != nullptr ? entry->pw_name : "";
}

std::optional<std::string> groupName(unsigned groupId) {
    const group* entry = getgrgid(groupId);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return entry->gr_name;
}

std::vector<unsigned> groupsOfUser(const std::string& user) {
    const passwd* entry = getpwnam(user.c_str());
    if (entry == nullptr) {
        return {};
    }
    const gid_t primary = entry->pw_gid;
    // The first call tells how many there are when the guess is too small.
    std::vector<gid_t> groups(32);
    int count = static_cast<int>(groups.size());
    if (getgrouplist(user.c_str(), primary, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (getgrouplist(user.c_str(), primary, groups.data(), &count) < 0) {
            return {};
        }
    }
    return {groups.begin(), groups.begin() + count};
}

std::vector<unsigned> processGroups() {
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    const int got = getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<std::size_t>(std::max(got, 0)));
    groups.push_back(getegid());
    return {groups.begin(), groups.end()};
}

}  // namespace

Accounts systemAccounts() { return {userName, groupName, groupsOfUser, processGroups}; }
