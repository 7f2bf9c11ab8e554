/*
 * Ignores argc and argv and takes the command line from ProcessCommandLine instead.
 */
#include "platform/process_arguments.h"

#include "platform/app_runtime.h"

namespace platform {

ProcessArguments CurrentProcessArguments(int, char**) {
    ProcessArguments result;
    result.commandLine = ProcessCommandLine();
    return result;
}

}  // namespace platform
