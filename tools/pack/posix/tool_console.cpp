/*
 * The arguments in argv are passed on as given, with the program name dropped; an argc of 0 gives
 * an empty list.
 */
#include "pack/tool_console.h"

std::vector<std::string> ToolArguments(int argc, char** argv) { return {argv + (argc > 0 ? 1 : 0), argv + argc}; }

void PrepareConsole() {}
