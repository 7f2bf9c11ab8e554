// A process with a name nothing else uses, for ending processes by name:
// "tarnel_unique_sleeper_7q [seconds]" sleeps (60 seconds by default) and ends.
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}
