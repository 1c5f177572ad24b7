#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A look-up that the account database could not answer, which is no "not found": a name
// service whose server is away (sssd, LDAP) or a database file that cannot be read.
struct AccountsFailure {
    enum class Database : std::uint8_t { users, groups };
    Database database;
    // The error number the look-up gave; none where it gave none (a list of groups that kept
    // growing while it was read).
    std::optional<int> errorNumber;
};

// What an account database answered: `value` (empty where the database has no such entry),
// unless the look-up failed.
template <typename Value>
struct AccountAnswer {
    Value value{};
    std::optional<AccountsFailure> failure = std::nullopt;
};

// The account facts that decide who may open a device node. The system's answers come from
// systemAccounts(); tests put in a database of their own.
struct Accounts {
    // The name of the user this process runs as.
    std::function<AccountAnswer<std::string>()> userName;
    std::function<AccountAnswer<std::string>(unsigned groupId)> groupName;
    // The groups the group database gives the user now, the primary one included.
    std::function<AccountAnswer<std::vector<unsigned>>(const std::string& user)> groupsOfUser;
    // The groups this process was started with, which a later change of the database leaves alone.
    std::function<std::vector<unsigned>()> processGroups;
};

Accounts systemAccounts();
