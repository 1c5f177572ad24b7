#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// A real process forked from the test. `hold` runs in the child and takes what the test needs
// (a lock, an open node); once it returns true the child says so and waits to be killed, which
// the destructor does. A child whose `hold` fails ends at once and is not ready.
class ChildProcess {
public:
    ChildProcess(const std::string& name, const std::function<bool()>& hold);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Takes an exclusive lock on the node, as terminal programs do; the descriptor that holds it,
// or -1 when the node cannot be opened or is locked already.
int lockNode(const std::string& node);

// Runs `work` in a forked child, so that what it changes of the process (its environment, its
// locale) stays there, and returns what `work` returned.
std::string runInChild(const std::function<std::string()>& work);

// Runs `work` in a forked child that has dropped root for the unprivileged user nobody with
// exactly `groups` as its groups, and returns what `work` returned; "child could not drop
// privileges" when it could not.
std::string runAsNobody(const std::vector<gid_t>& groups, const std::function<std::string()>& work);
