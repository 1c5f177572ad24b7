#include "platform/diagnosis/Accounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr std::size_t kFirstBufferSize = 1024;
constexpr std::size_t kLargestBuffer = std::size_t{1} << 20;

// The look-ups run off the window's thread, so each takes the reentrant call with a buffer of
// its own, grown while the call says it is too small.
template <typename Entry, typename Call>
std::optional<Entry> lookUp(std::vector<char>& buffer, Call call) {
    Entry entry{};
    Entry* found = nullptr;
    buffer.resize(kFirstBufferSize);
    while (call(&entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < kLargestBuffer) {
        buffer.resize(buffer.size() * 2);
    }
    return found != nullptr ? std::optional<Entry>(entry) : std::nullopt;
}

std::string userName() {
    std::vector<char> buffer;
    const auto entry = lookUp<passwd>(buffer, [](passwd* into, char* text, std::size_t size, passwd** found) {
        return getpwuid_r(geteuid(), into, text, size, found);
    });
    return entry ? entry->pw_name : "";
}

std::optional<std::string> groupName(unsigned groupId) {
    std::vector<char> buffer;
    const auto entry = lookUp<group>(buffer, [groupId](group* into, char* text, std::size_t size, group** found) {
        return getgrgid_r(groupId, into, text, size, found);
    });
    if (!entry) {
        return std::nullopt;
    }
    return entry->gr_name;
}

std::vector<unsigned> groupsOfUser(const std::string& user) {
    std::vector<char> buffer;
    const auto entry = lookUp<passwd>(buffer, [&user](passwd* into, char* text, std::size_t size, passwd** found) {
        return getpwnam_r(user.c_str(), into, text, size, found);
    });
    if (!entry) {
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

Accounts systemAccounts() {
    return {.userName = userName,
            .groupName = groupName,
            .groupsOfUser = groupsOfUser,
            .processGroups = processGroups};
}
