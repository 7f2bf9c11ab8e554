/*
 * Turns the runner's inputs into plain decisions: the size text into a window state, the command
 * line into the executable name and its folder, and window lists into a thread's main window or
 * the windows that came and went. Each function stands alone. The caller supplies the long-path
 * lookup, and only ProgramFolder asks the platform layer for command-line splitting and the
 * full-path test.
 */
#include "servers/program_runner_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

#include "platform/filesystem.h"

namespace {

std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

WindowRequest WindowRequestFor(bool show, const std::optional<std::string>& sizeText) {
    WindowRequest request;
    const platform::WindowShow plain = show ? platform::WindowShow::Show : platform::WindowShow::Hide;
    request.show = plain;
    // With no size text the request keeps the plain show or hide state and useSize stays false, so
    // MovesWindow is false.
    if (!sizeText || sizeText->empty()) return request;
    if (UpperCase(*sizeText) == "MAXIMIZE") {
        // A hidden program stays hidden even when MAXIMIZE is asked for, and the size fields stay
        // unset.
        request.show = show ? platform::WindowShow::ShowMaximized : platform::WindowShow::Hide;
        return request;
    }
    request.useSize = true;
    // Only a lowercase 'x' splits the text, so "800X600" has no split and atoi reads a height of
    // 800.
    const auto x = sizeText->find('x');
    // Example: "800x600" gives width 800 and height 600, while "600" gives only height 600. Width
    // stays 0, so MovesWindow is false, and atoi reads text that is not a number as 0.
    if (x == std::string::npos) {
        request.height = std::atoi(sizeText->c_str());
    } else {
        request.width = std::atoi(sizeText->substr(0, x).c_str());
        request.height = std::atoi(sizeText->substr(x + 1).c_str());
    }
    return request;
}

std::string ExpectedExecutableName(
    const std::string& commandLine, const std::optional<std::string>& exeName,
    const std::function<std::string(const std::string&)>& longPathName) {
    if (exeName) return *exeName;
    const auto extension = UpperCase(commandLine).find(".EXE");
    // The position found in the uppercased copy fits the original because both have the same
    // length. The cut keeps ".exe" itself, and the quotes are removed next.
    std::string path = extension == std::string::npos ? commandLine.substr(0, 3)
                                                       : commandLine.substr(0, extension + 4);
    path.erase(std::remove(path.begin(), path.end(), '"'), path.end());
    // The long form is looked up before the folders are stripped, so a short file name in the
    // command line can still match the name a process reports.
    return FileNameOf(longPathName(path));
}

std::string ProgramFolder(const std::string& commandLine) {
    const std::vector<std::string> arguments = platform::SplitCommandLine(commandLine);
    // An empty command line or a relative program path gives an empty folder.
    if (arguments.empty() || !platform::IsAbsolutePath(arguments[0])) return {};
    const auto separator = arguments[0].find_last_of("\\/");
    // The folder keeps its trailing separator, for example "C:\Tools\" for "C:\Tools\app.exe".
    return separator == std::string::npos ? std::string() : arguments[0].substr(0, separator + 1);
}

platform::WindowHandle PickThreadWindow(const std::vector<platform::TopLevelWindow>& windows,
                                        std::uint32_t threadId) {
    const auto first = std::find_if(windows.begin(), windows.end(), [&](const auto& window) {
        return window.threadId == threadId && window.hasTitle;
    });
    if (first == windows.end()) return 0;
    // The search starts at the titled window itself, so a visible titled window is returned as it
    // is. A hidden one passes on to the next visible window in the list, whatever thread that
    // window belongs to.
    const auto visible = std::find_if(first, windows.end(),
                                      [](const auto& window) { return window.visible; });
    return visible == windows.end() ? 0 : visible->handle;
}

std::vector<platform::WindowHandle> ChangedWindows(
    const std::vector<platform::WindowHandle>& before,
    const std::vector<platform::WindowHandle>& after) {
    // The sets only make lookups fast. The result follows the input order: new windows in the
    // order of after, then vanished ones in the order of before, and a handle repeated in after
    // appears twice.
    const std::set<platform::WindowHandle> beforeSet(before.begin(), before.end());
    const std::set<platform::WindowHandle> afterSet(after.begin(), after.end());
    std::vector<platform::WindowHandle> changed;
    for (const auto window : after)
        if (!beforeSet.count(window)) changed.push_back(window);
    for (const auto window : before)
        if (!afterSet.count(window)) changed.push_back(window);
    return changed;
}

bool IsExpectedExecutable(const std::string& reported, const std::string& expected) {
    // An empty reported name never equals a non-empty expected one, so an unreadable process
    // matches nothing.
    return !expected.empty() && UpperCase(reported) == UpperCase(expected);
}
