// A process tree for tests: "tarnel_tree_spawner <generations> [seconds] [orphans]" starts two
// copies of itself with one generation less (so 3 gives a child and a grandchild generation),
// then sleeps. Every process ends by itself after the given seconds (60 by default).
//
// With "orphans" the middle generations end right after starting their children, so the
// youngest generation outlives its parents; the first process stays. On Linux the children
// are then started in the spawner's own process group, as a server forks its workers, instead
// of a group of their own.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "servers/program_runner.h"

#ifndef _WIN32
#include <spawn.h>
extern char** environ;
#endif

namespace {

const std::string kOrphanMiddle = "orphans-middle";

void StartChild(const char* self, const std::string& generations, const std::string& seconds,
                const std::string& mode) {
#ifndef _WIN32
    if (!mode.empty()) {
        std::string program = self;
        std::string first = generations;
        std::string second = seconds;
        std::string third = mode;
        char* argv[] = {program.data(), first.data(), second.data(), third.data(), nullptr};
        pid_t child = 0;
        posix_spawn(&child, self, nullptr, nullptr, argv, environ);
        return;
    }
#endif
    CProgramRunner runner;
    runner.Run(std::string("\"") + self + "\"", generations + " " + seconds + " " + mode,
               CProgramRunner::kReturnAtOnce, false, CProgramRunner::kFindThroughThread);
}

}  // namespace

int main(int argc, char** argv) {
    const int generations = argc > 1 ? std::atoi(argv[1]) : 1;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const std::string mode = argc > 3 ? argv[3] : "";
    if (generations > 1) {
        const std::string childMode = mode.empty() ? "" : kOrphanMiddle;
        for (int copy = 0; copy < 2; ++copy)
            StartChild(argv[0], std::to_string(generations - 1), std::to_string(seconds),
                       childMode);
        if (mode == kOrphanMiddle) return 0;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}
