#pragma once
// Which system the launcher is built for, and whether a file is a program this system starts.
// A medium may carry both systems' servers side by side ("Apache.exe" beside "Apache"), and one
// settings file may hold values for each (sections such as "[http.linux]").
#include <string>

namespace platform {

// "windows" or "linux": the suffix of the settings sections meant for this system only.
const char* SystemName();

// Windows: true for any file (the system decides at start). Linux: true for an ELF file or a
// script starting with "#!", read by descriptor; false for anything else (a Windows ".exe"
// copy) and for a file that cannot be read.
bool IsProgramForThisSystem(const std::string& path);

}  // namespace platform
