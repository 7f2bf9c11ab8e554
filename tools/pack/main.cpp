// tarnel-pack: prepares a site's database for shipping as the launcher's encrypted archive.
#include <iostream>

#include "pack/pack_tool.h"
#include "pack/tool_console.h"

int main(int argc, char** argv) {
    PrepareConsole();
    return RunPackTool(ToolArguments(argc, argv), std::cout, std::cerr);
}
