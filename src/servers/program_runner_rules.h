#pragma once
// The decisions of CProgramRunner that need no system: the window state from the size text,
// the executable name that identifies a started program's windows, and which window is a
// program's main window.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/window.h"

struct WindowRequest {
    platform::WindowShow show = platform::WindowShow::Show;
    bool useSize = false;
    int width = 0;
    int height = 0;
    // Both numbers given: the found window is moved to (0, 0) with that size.
    bool MovesWindow() const { return useSize && width != 0 && height != 0; }
};

// The size text is empty (or none), "MAXIMIZE" in any case, or "<width>x<height>"; numbers are
// read as atoi reads them, and a text without "x" is all height.
WindowRequest WindowRequestFor(bool show, const std::optional<std::string>& sizeText);

// The file name of the program's executable: exeName when given; else the command line up to
// and including the first ".exe" (any case), in its long form, without folders and quotes.
// Without ".exe" the first three characters stand in, which names no real program.
std::string ExpectedExecutableName(
    const std::string& commandLine, const std::optional<std::string>& exeName,
    const std::function<std::string(const std::string&)>& longPathName);

// The folder of the command line's program (its first argument) when that is a full path; else
// empty.
std::string ProgramFolder(const std::string& commandLine);

// The main window of a thread among the top-level windows (Z order from the top): its first
// window with a title; when that is hidden, the first visible window after it; else none.
platform::WindowHandle PickThreadWindow(const std::vector<platform::TopLevelWindow>& windows,
                                        std::uint32_t threadId);

// The windows in exactly one of the two lists, new ones first.
std::vector<platform::WindowHandle> ChangedWindows(
    const std::vector<platform::WindowHandle>& before,
    const std::vector<platform::WindowHandle>& after);

// True when a process's reported executable name is the expected one, compared without regard
// to case. An empty name on either side (no usable expected name; a process that cannot be
// read) matches nothing.
bool IsExpectedExecutable(const std::string& reported, const std::string& expected);
