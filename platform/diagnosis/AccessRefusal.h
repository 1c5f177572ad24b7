#pragma once

#include <filesystem>
#include <string>

#include "platform/diagnosis/Accounts.h"

// Why the system refused to open the node, and what the user can do about it: join the node's
// group, start a new login to take up a group joined since, look at what else refuses (access
// control lists, confinement), or, for a node no user's group may open, have it set up.
// A node that udev gives to the active local session (see grantedToActiveSession) and that still
// refuses a user who could join its group means the program runs outside that session: the
// explanation then offers the session before the group. Empty when the node cannot be looked at.
std::string explainRefusal(const std::filesystem::path& node, const std::string& ttyName,
                           const Accounts& accounts,
                           const std::filesystem::path& udev = "/run/udev");
