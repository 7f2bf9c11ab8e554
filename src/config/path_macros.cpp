/*
 * Resolves the launcher's folder and the shell folders, and expands the folder macros in
 * configured paths. The one-argument ExpandPathMacros gathers the four folders and hands them to
 * the overload that does the replacing.
 */
#include "config/path_macros.h"

#include <algorithm>

#include "platform/filesystem.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "support/registry.h"

namespace {

std::string AsciiLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

std::string ProgramFilesFromRegistry() {
    std::string folder;
    // When the key does not open, or the value is not read, the result stays empty.
    CXRegistry key(platform::kRegistryLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", false,
                   platform::kKeyAllAccess);
    if (key.IsOpen()) key.ReadString("ProgramFilesDir", folder);
    return folder;
}

}  // namespace

std::string FolderOfExecutable(const std::string& executablePath) {
    // Cuts after the last native separator and keeps it: "/media/x/run" gives "/media/x/".
    const std::size_t last = executablePath.rfind(platform::FolderSeparator());
    if (last == std::string::npos) return executablePath;
    return executablePath.substr(0, last + 1);
}

std::string GetLauncherFolder() { return FolderOfExecutable(platform::ExecutablePath()); }

std::string SpecialFolderOrFallback(int csidl, const std::string& shellPath) {
    // A non-empty shell answer is always used. Only the Windows and program files folders have
    // fallbacks; any other folder comes back empty.
    if (!shellPath.empty()) return shellPath;
    if (csidl == CSIDL_WINDOWS) return "C:Windows";
    if (csidl == CSIDL_PROGRAM_FILES) return ProgramFilesFromRegistry();
    return {};
}

std::string GetSpecialFolder(int csidl) {
    return SpecialFolderOrFallback(csidl, platform::SpecialFolderPath(csidl));
}

std::string ExpandPathMacros(const std::string& text) {
    return ExpandPathMacros(text, GetSpecialFolder(CSIDL_PROGRAM_FILES), GetSpecialFolder(CSIDL_WINDOWS),
                            GetSpecialFolder(CSIDL_PERSONAL), platform::TempFolder());
}

std::string ExpandPathMacros(const std::string& text, const std::string& programFiles,
                             const std::string& windows, const std::string& documents,
                             const std::string& temp) {
    // Each token is searched in the result of the previous step, so text inserted for an earlier
    // token is also searched for the later ones.
    std::string result = ReplaceNoCase(text, "{PF}", programFiles);
    result = ReplaceNoCase(result, "{WIN}", windows);
    result = ReplaceNoCase(result, "{MD}", documents);
    return ReplaceNoCase(result, "{TMP}", temp);
}

std::string ReplaceNoCase(const std::string& text, const std::string& token, const std::string& value) {
    // An empty token would match at every position, so the text is returned unchanged.
    if (token.empty()) return text;
    const std::string lowerToken = AsciiLower(token);
    // Matches are found in a lowered copy and replaced in both strings, so their offsets stay in
    // step; ASCII lowering keeps lengths. For example, "A{pf}B" with value "C:\P" gives "AC:\PB".
    std::string lowerText = AsciiLower(text);
    std::string result = text;
    std::size_t position = 0;
    while ((position = lowerText.find(lowerToken, position)) != std::string::npos) {
        lowerText.replace(position, lowerToken.size(), value);
        result.replace(position, lowerToken.size(), value);
        position += value.size();  // the search goes on after the inserted value
    }
    return result;
}

