/*
 * Copies each argv string into a ProcessArguments, stopping at argc, a null argv or the first null
 * entry.
 */
#include "platform/process_arguments.h"

namespace platform {

ProcessArguments CurrentProcessArguments(int argc, char** argv) {
    ProcessArguments result;
    for (int i = 0; i < argc && argv && argv[i]; ++i) result.arguments.emplace_back(argv[i]);
    return result;
}

}  // namespace platform
