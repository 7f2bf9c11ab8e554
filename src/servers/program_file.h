#pragma once
// The file a program named as the settings name it ("...\mysqld.exe") stands for. Where programs
// carry no ".exe" (Linux) the name without it counts too, as the process launcher starts it; and
// a medium carrying both systems' servers holds "mysqld.exe" (a Windows program) beside
// "mysqld": there the name without ".exe" is taken, since the other is no program for Linux.
#include <optional>
#include <string>

// The file that starts for path, nullopt when there is none.
std::optional<std::string> ProgramFileToStart(const std::string& path);

bool ProgramFileExists(const std::string& path);
