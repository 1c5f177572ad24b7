#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The account facts that decide who may open a device node. The system's answers come from
// systemAccounts(); tests put in a group database of their own.
struct Accounts {
    // The user this process runs as; empty when the user database has no name for it.
    std::function<std::string()> userName;
    std::function<std::optional<std::string>(unsigned groupId)> groupName;
    // The groups the group database gives the user now, the primary one included.
    std::function<std::vector<unsigned>(const std::string& user)> groupsOfUser;
    // The groups this process was started with, which a later change of the database leaves alone.
    std::function<std::vector<unsigned>()> processGroups;
};

Accounts systemAccounts();
