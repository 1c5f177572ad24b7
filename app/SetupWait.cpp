/*
 * Keeps, for each path, when it began waiting and whether it has been named, and drops every path
 * that no longer waits.
 */
#include "app/SetupWait.h"

#include <algorithm>

std::vector<std::string> SetupWait::overdue(const std::vector<std::string>& awaiting,
                                            Clock::TimePoint now) {
    std::erase_if(waits_, [&](const auto& wait) {
        return std::find(awaiting.begin(), awaiting.end(), wait.first) == awaiting.end();
    });
    std::vector<std::string> due;
    for (const std::string& path : awaiting) {
        // try_emplace keeps an existing entry, so `since` is the first scan that saw the path;
        // with a patience of 5 s, a path first seen at t=0 is returned once, at the first scan
        // after t=5 s.
        Wait& wait = waits_.try_emplace(path, Wait{.since = now}).first->second;
        if (!wait.named && now - wait.since > patience_) {
            wait.named = true;
            due.push_back(path);
        }
    }
    return due;
}

std::string setupWaitText(const std::string& adapterName) {
    return "udev has not set up the adapter " + adapterName +
           " yet; still waiting (see udevadm settle, journalctl -u systemd-udevd)";
}
