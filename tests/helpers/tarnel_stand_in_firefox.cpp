// A stand-in of a Mozilla-family or Chromium-family browser for the starter tests, installed by
// a test under the browser's own name ("firefox", "seamonkey", "chromium").
//
// "... -profile FOLDER URL" opens the page in the profile folder given, as the real browser does
// with a folder of its own: it writes prefs.js there and, on a first start, "Crash Reports" in
// the folder TARNEL_STAND_IN_LIST_FOLDER names (else the profiles folder), as the real one does in
// its own folder even for a profile kept elsewhere. A FOLDER that does not exist ends the run with 4.
// "... --user-data-dir=FOLDER ... URL" does the same the Chromium way: it writes "Local State" in
// FOLDER.
//
// Every run appends one block to the file TARNEL_BROWSER_SAVE names:
//   run
//   <each argument on a line of its own>
//   MOZ_NO_REMOTE=<value, or "(unset)">
//   HOME=<value, or "(unset)">
//   window=<hidden|shown|default>   (how it was asked to show its window; "default" on Linux)
//   end
// A run that opens a page then stays TARNEL_BROWSER_HOLD_MS milliseconds (at most a minute), as
// a user reading the page would, and ends.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string WindowRequest() {
#ifdef _WIN32
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    if (!(startup.dwFlags & STARTF_USESHOWWINDOW)) return "default";
    return startup.wShowWindow == SW_HIDE ? "hidden" : "shown";
#else
    return "default";
#endif
}

// The arguments as UTF-8, whatever the system's code page: Windows passes the wide ones on.
std::vector<std::string> Arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide && i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(size > 0 ? size - 1 : 0, '\0');
        if (size > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
        arguments.push_back(text);
    }
    LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
#endif
    return arguments;
}

void RecordRun(const std::vector<std::string>& arguments) {
    const std::string save = Env("TARNEL_BROWSER_SAVE");
    if (save.empty()) return;
    std::ostringstream block;
    block << "run\n";
    for (const auto& argument : arguments) block << argument << "\n";
    const char* noRemote = std::getenv("MOZ_NO_REMOTE");
    block << "MOZ_NO_REMOTE=" << (noRemote ? noRemote : "(unset)") << "\n";
    const char* home = std::getenv("HOME");
    block << "HOME=" << (home ? home : "(unset)") << "\n";
    block << "window=" << WindowRequest() << "\nend\n";
    std::ofstream(save, std::ios::binary | std::ios::app) << block.str();
}

int UseProfileFolder(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return 4;
    std::ofstream(folder / "prefs.js", std::ios::binary) << "// Mozilla User Preferences\n";
    const std::string listText = Env("TARNEL_STAND_IN_LIST_FOLDER");
    const std::string own = listText.empty() ? Env("TARNEL_STAND_IN_PROFILES") : listText;
    if (!own.empty()) fs::create_directories(fs::path(own) / "Crash Reports", error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = Arguments(argc, argv);
    RecordRun(arguments);
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "-profile")
            if (const int result = UseProfileFolder(fs::u8path(arguments[i + 1])); result != 0) return result;
    const std::string userData = "--user-data-dir=";
    for (const auto& argument : arguments) {
        if (argument.rfind(userData, 0) != 0) continue;
        const fs::path folder = fs::u8path(argument.substr(userData.size()));
        std::error_code error;
        if (!fs::is_directory(folder, error)) return 4;
        std::ofstream(folder / "Local State", std::ios::binary) << "{}\n";
    }
    const long holdMs = std::clamp(std::atol(Env("TARNEL_BROWSER_HOLD_MS").c_str()), 0L, 60000L);
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    return 0;
}
