// The archive benchmark's own program, built and run by scripts/bench-archive.sh; not part of
// the test program.
//   bench_archive unpack ARCHIVE FOLDER   the launcher's unpacking (prints the seconds taken)
//   bench_archive decrypt ARCHIVE ZIP     the plain zip, for the comparison with other tools
//   bench_archive key                     the key and nothing else, in hex, for those tools
#include <tomcrypt.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "database/archive_crypto.h"
#include "database/encrypted_archive.h"

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "key" && argc == 2) {
        RegisterCryptoAlgorithms();
        const std::string password = ArchivePassword();
        unsigned char digest[32];
        unsigned long length = sizeof digest;
        if (hash_memory(find_hash("sha256"), reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                        digest, &length) != CRYPT_OK)
            return 1;
        for (unsigned char byte : digest) std::printf("%02x", byte);
        std::printf("\n");
        return 0;
    }
    if (argc != 4 || (command != "unpack" && command != "decrypt")) {
        std::fprintf(stderr, "usage: bench_archive unpack ARCHIVE FOLDER | decrypt ARCHIVE ZIP | key\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    bool done = false;
    if (command == "unpack") {
        const ArchiveUnpackReport report = UnpackEncryptedArchive(argv[2], ArchivePassword(), argv[3]);
        done = !report.Damaged() && report.unpacked == report.entries;
    } else {
        done = DecryptArchive(ArchivePassword(), argv[2], argv[3]);
    }
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", taken.count());
    return done ? 0 : 1;
}
