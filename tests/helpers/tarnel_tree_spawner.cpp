// A process tree for tests: "tarnel_tree_spawner <generations> [seconds]" starts two copies of
// itself with one generation less (so 3 gives a child and a grandchild generation), then
// sleeps. Every process ends by itself after the given seconds (60 by default).
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "servers/program_runner.h"

int main(int argc, char** argv) {
    const int generations = argc > 1 ? std::atoi(argv[1]) : 1;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    if (generations > 1) {
        const std::string self = std::string("\"") + argv[0] + "\"";
        const std::string arguments = std::to_string(generations - 1) + " " + std::to_string(seconds);
        for (int copy = 0; copy < 2; ++copy) {
            CProgramRunner runner;
            runner.Run(self, arguments, CProgramRunner::kReturnAtOnce, false,
                       CProgramRunner::kFindThroughThread);
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}
