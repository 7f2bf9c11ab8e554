// Times reading the settings: CSettings::Load on FILE, printing the seconds taken (the best of
// ROUNDS runs). Built and run by scripts/bench-settings.sh; not part of the test program.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/settings.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: bench_settings FILE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 3;
    double best = 0;
    std::size_t titles = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        CSettings settings;
        settings.Load(argv[1], [] { return std::string("127.0.0.1"); });
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
        if (round == 0 || taken.count() < best) best = taken.count();
        titles = settings.WorkOfflineTitles.size();
    }
    std::printf("%.3f\n", best);
    return titles > 0 ? 0 : 1;
}
