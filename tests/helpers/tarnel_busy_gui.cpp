// "tarnel_busy_gui [seconds]": a windowed (GUI subsystem) program that stays busy for the seconds
// (60 by default) and ends without ever reaching a message loop, as a program that hangs while
// starting up does: the system never sees it waiting for input.
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    const long seconds = argc > 1 ? std::atol(argv[1]) : 60;
    std::this_thread::sleep_for(std::chrono::seconds(seconds > 0 && seconds <= 600 ? seconds : 60));
    return 0;
}
