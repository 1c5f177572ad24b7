#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/time/Clock.h"

// Adapters that the system is slow to set up (udev has yet to give the node its group and
// mode): each is named once, when it has waited longer than the patience. One that goes away
// and comes back waits afresh.
class SetupWait {
public:
    explicit SetupWait(Clock::TimePoint::duration patience) : patience_(patience) {}

    // Of the paths that wait at this scan, those to name now.
    std::vector<std::string> overdue(const std::vector<std::string>& awaiting,
                                     Clock::TimePoint now);

private:
    struct Wait {
        Clock::TimePoint since;
        bool named = false;
    };

    Clock::TimePoint::duration patience_;
    std::map<std::string, Wait> waits_;
};

// What the status field and the console say of such an adapter.
std::string setupWaitText(const std::string& adapterName);
