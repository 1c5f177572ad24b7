#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The window needs a display. Without one Qt's answer is an abort, with a core dump (Qt 6.4.2
// and 6.8.2 alike); these say in one line on standard error what is missing, and end the
// program with kNoDisplay.

inline constexpr int kNoDisplay = 1;

// Before the window's application object: kNoDisplay, once said, where no display is named
// (DISPLAY and WAYLAND_DISPLAY unset, as over SSH without forwarding) and no platform is
// chosen (QT_QPA_PLATFORM, as for the offscreen one).
std::optional<int> refuseWithoutDisplay();

// Around the making of the window's application object: a display platform that fails to start
// (a display that does not answer, a missing plugin) ends the program in one line instead of
// an abort. Qt's warnings meanwhile are held, and passed on once the platform has started.
class DisplayStartGuard {
public:
    DisplayStartGuard();
    DisplayStartGuard(const DisplayStartGuard&) = delete;
    DisplayStartGuard& operator=(const DisplayStartGuard&) = delete;
    ~DisplayStartGuard();

    // The platform has started.
    void release();
};
