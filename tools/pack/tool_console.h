#pragma once
// The tool's command line and console, which differ by system.
#include <string>
#include <vector>

// The arguments after the program name, as UTF-8 (Windows: from the wide command line).
std::vector<std::string> ToolArguments(int argc, char** argv);

// Lets the console show UTF-8 output (Windows); nothing to do elsewhere.
void PrepareConsole();
