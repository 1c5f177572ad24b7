#include "platform/diagnosis/Accounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace {

constexpr std::size_t kFirstBufferSize = 1024;
constexpr std::size_t kLargestBuffer = std::size_t{1} << 20;

// The look-ups run off the window's thread, so each takes the reentrant call with a buffer of
// its own, grown while the call says it is too small. glibc says "no such entry" as success
// without an entry; any error number means the database did not answer, and what it would have
// answered is unknown.
template <typename Entry, typename Call>
AccountAnswer<std::optional<Entry>> lookUp(AccountsFailure::Database database, std::vector<char>& buffer,
                                           Call call) {
    Entry entry{};
    Entry* found = nullptr;
    buffer.resize(kFirstBufferSize);
    int error = 0;
    while ((error = call(&entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < kLargestBuffer) {
        buffer.resize(buffer.size() * 2);
    }
    if (error != 0) {
        return {.value = std::nullopt, .failure = AccountsFailure{.database = database, .errorNumber = error}};
    }
    return {.value = found != nullptr ? std::optional<Entry>(entry) : std::nullopt};
}

AccountAnswer<std::string> userName() {
    std::vector<char> buffer;
    const auto answer = lookUp<passwd>(AccountsFailure::Database::users, buffer,
                                       [](passwd* into, char* text, std::size_t size, passwd** found) {
                                           return getpwuid_r(geteuid(), into, text, size, found);
                                       });
    return {.value = answer.value ? answer.value->pw_name : "", .failure = answer.failure};
}

AccountAnswer<std::string> groupName(unsigned groupId) {
    std::vector<char> buffer;
    const auto answer = lookUp<group>(AccountsFailure::Database::groups, buffer,
                                      [groupId](group* into, char* text, std::size_t size, group** found) {
                                          return getgrgid_r(groupId, into, text, size, found);
                                      });
    return {.value = answer.value ? answer.value->gr_name : "", .failure = answer.failure};
}

// getgrouplist says only that the list did not fit, and how long it is now; a list that keeps
// growing between the calls is given up on. (It passes over a group source that does not
// answer, so the list may lack groups that only such a source gives.)
AccountAnswer<std::vector<unsigned>> groupsOfUser(const std::string& user) {
    std::vector<char> buffer;
    const auto answer = lookUp<passwd>(AccountsFailure::Database::users, buffer,
                                       [&user](passwd* into, char* text, std::size_t size, passwd** found) {
                                           return getpwnam_r(user.c_str(), into, text, size, found);
                                       });
    if (!answer.value) {
        return {.value = {}, .failure = answer.failure};
    }
    const gid_t primary = answer.value->pw_gid;
    constexpr int kAttempts = 3;
    std::vector<gid_t> groups(32);
    int count = static_cast<int>(groups.size());
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (getgrouplist(user.c_str(), primary, groups.data(), &count) >= 0) {
            return {.value = {groups.begin(), groups.begin() + count}};
        }
        groups.resize(static_cast<std::size_t>(std::max(count, 1)));
        count = static_cast<int>(groups.size());
    }
    return {.value = {},
            .failure = AccountsFailure{.database = AccountsFailure::Database::groups, .errorNumber = std::nullopt}};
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
