#pragma once

// The application's life-cycle hooks. The program needs none of them but the last: closing
// the one window ends the program.
class AppDelegate {
public:
    void applicationDidFinishLaunching() {}
    void applicationWillTerminate() {}
    [[nodiscard]] bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
};
