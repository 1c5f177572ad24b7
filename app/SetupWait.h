#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

// Adapters that the system is slow to set up (udev has yet to give the node its group and
// mode): each is named once, when it has waited longer than the patience. One that goes away
// and comes back waits afresh.
class SetupWait {
public:
    using Clock = std::chrono::steady_clock;

    explicit SetupWait(Clock::duration patience) : patience_(patience) {}

    // Of the paths that wait at this scan, those to name now.
    std::vector<std::string> overdue(const std::vector<std::string>& awaiting,
                                     Clock::time_point now);

private:
    struct Wait {
        Clock::time_point since;
        bool named = false;
    };

    Clock::duration patience_;
    std::map<std::string, Wait> waits_;
};

// What the status field and the console say of such an adapter.
std::string setupWaitText(const std::string& adapterName);
