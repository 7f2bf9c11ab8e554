// Times one mirror copy: CopyFolderTree from SOURCE into TARGET, printing the seconds taken.
// Built and run by scripts/bench-mirror.sh; not part of the test program.
#include <chrono>
#include <cstdio>

#include "support/folders.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_mirror SOURCE TARGET\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const bool copied = CopyFolderTree(argv[1], argv[2]);
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", taken.count());
    return copied ? 0 : 1;
}
