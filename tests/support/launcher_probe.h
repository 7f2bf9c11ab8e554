#pragma once
// Looks at a launcher started by a test from the outside, the way a user or a second launcher
// sees it: whether its main frame exists yet, and the message box it shows.
#include <optional>
#include <string>

// True when the process has created its main frame (Windows: a top-level window titled
// "Untitled - Tarnel"; Linux: its entry in runtimeFolder).
bool LauncherFrameExists(unsigned long processId, const std::string& runtimeFolder);

// Windows: waits for a message box of the process with this caption, returns its text and
// dismisses it. Linux: message boxes are lines on standard error, so this returns nullopt.
std::optional<std::string> TakeMessageBox(unsigned long processId, const std::string& caption, int timeoutMs);
