#pragma once
// Settings for tests that run the real launcher for something other than the stack (single
// instance, shutdown requests, signals): a stand-in web server that ends at once, no database,
// no browser, the stack kept running until the launcher is closed, and the run's folder deleted
// at the end, so such a launcher leaves nothing behind.
#include <string>

// The whole settings file; generalKeys ("Key=value\n" lines) go into its [General] section.
inline std::string QuietStackSettings(const std::string& generalKeys) {
    return "[General]\n" + generalKeys + "UseSplash=0\nKeepRunningAfterBrowserClose=1\n"
           "[http]\nHostName=127.0.0.1\nDeleteHttpTemp=1\n"
           "[Browser]\nBrowserType=NONE\n"
           "[Path]\nPathToApache=helpers\\tarnel_sleep_ms.exe\n";
}
