#pragma once
// The folders settings are anchored to: the launcher's own folder, the shell's special
// folders, and the folder macros "{PF}", "{WIN}", "{MD}" and "{TMP}" inside configured paths.
#include <string>

#include "support/folders.h"

// Shell folder numbers (CSIDL) the launcher asks for. The guards let this header live beside
// the system's own definitions.
#ifndef CSIDL_PERSONAL
inline constexpr int CSIDL_PERSONAL = 0x05;
#endif
#ifndef CSIDL_APPDATA
inline constexpr int CSIDL_APPDATA = 0x1A;
#endif
#ifndef CSIDL_WINDOWS
inline constexpr int CSIDL_WINDOWS = 0x24;
#endif
#ifndef CSIDL_SYSTEM
inline constexpr int CSIDL_SYSTEM = 0x25;
#endif
#ifndef CSIDL_PROGRAM_FILES
inline constexpr int CSIDL_PROGRAM_FILES = 0x26;
#endif

// The folder of the launcher's executable, ending in the path separator (the whole name when
// it holds no separator).
std::string GetLauncherFolder();

// The folder part of an executable's full name, as GetLauncherFolder cuts it.
std::string FolderOfExecutable(const std::string& executablePath);

// The shell folder for a CSIDL number, without a trailing separator, or empty text. When the
// shell gives nothing, the Windows folder is "C:Windows" and the program files folder is read
// from the registry ("ProgramFilesDir").
std::string GetSpecialFolder(int csidl);

// The fallbacks of GetSpecialFolder applied to what the shell gave.
std::string SpecialFolderOrFallback(int csidl, const std::string& shellPath);

// text with "{PF}", "{WIN}", "{MD}" and "{TMP}" (any case) replaced by their folders, in that
// order. The folders are inserted as they are: {TMP} ends in a separator, the others do not.
std::string ExpandPathMacros(const std::string& text);

// ExpandPathMacros with the folders given.
std::string ExpandPathMacros(const std::string& text, const std::string& programFiles,
                             const std::string& windows, const std::string& documents,
                             const std::string& temp);

// Every occurrence of token in text, matched without regard to case, replaced by value; the
// text around the tokens keeps its case.
std::string ReplaceNoCase(const std::string& text, const std::string& token, const std::string& value);

// NativeSeparators (support/folders.h) writes a path read from the settings with the system's
// separators: settings name folders with "\", which is a separator on every system.
