#pragma once
// The manifest a medium's server bundle carries ("server/linux-bundle.ini"): the servers copied
// onto the medium with their libraries, and what they still need from the machine (the C
// library of a version at least as new, and that library's own files). The check compares it
// with the machine and the medium before a run, so a missing piece is named instead of a server
// that fails to start.
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Below the launcher's folder, with "/" between folders.
inline constexpr const char* kServerBundleManifest = "server/linux-bundle.ini";

struct ServerBundleManifest {
    std::string system;                         // the system the bundle is for ("linux")
    std::string cLibrary;                       // the newest C library version asked for; may be empty
    std::vector<std::string> machineLibraries;  // file names the machine's loader must find
    std::vector<std::string> files;             // relative to the medium, "/" between folders
};

// The manifest's [Bundle] section; nullopt when the file is not there.
std::optional<ServerBundleManifest> ReadServerBundleManifest(const std::string& path);

// Dotted versions compared number by number ("2.9" < "2.34"); a missing number counts as 0.
// Negative, zero or positive as a is older than, the same as, or newer than b.
int CompareVersions(const std::string& a, const std::string& b);

// What the machine and the medium hold, as the check asks for it.
struct ServerBundleFacts {
    std::string systemName;       // this launcher's system
    std::string cLibraryVersion;  // empty when unknown
    std::function<bool(const std::string&)> machineHasLibrary;
    std::function<bool(const std::string&)> fileOnMedium;  // a manifest's Files entry
};

struct ServerBundleFinding {
    std::string text;
    bool problem = false;
};

// One finding for each piece missing, or one that all is there; one line only for a bundle of
// another system.
std::vector<ServerBundleFinding> CheckServerBundle(const ServerBundleManifest& manifest,
                                                   const ServerBundleFacts& facts);
