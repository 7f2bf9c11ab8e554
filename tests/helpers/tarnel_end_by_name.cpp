// "tarnel_end_by_name <name> <result file>": ends the first process of that name as the
// launcher's fallback termination does and writes the result code to the file.
#include <fstream>

#include "servers/process_enumeration.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::ofstream(argv[2]) << TerminateProcessByName(argv[1]);
    return 0;
}
