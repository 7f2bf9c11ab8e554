#pragma once
// Whether a program named as the settings name it ("...\mysqld.exe") is there. Where programs
// carry no ".exe" (Linux) the name without it counts too, as the process launcher starts it.
#include <string>

bool ProgramFileExists(const std::string& path);
