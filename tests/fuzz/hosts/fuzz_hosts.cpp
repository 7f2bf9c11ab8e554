// The hosts-file editor on arbitrary hosts files. The first line of the input is "name address"
// for the run; the rest is the hosts file, written to a scratch file that the editor changes.
// An added block must come out again leaving the file as it was (less the blocks without an
// address or a name, which any restore takes out), and a refused one must leave it untouched.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "host/hosts_file.h"

namespace {

// Removing the blocks without address or name leaves none behind.
void CheckEmptyBlocksRemoved(std::string text) {
    RemoveEmptyHostsBlocks(text);
    FUZZ_CHECK(!RemoveEmptyHostsBlocks(text));
}

}  // namespace

// A rewrite's durability is not under test here, and four syncs to the disk per input would make
// the target a hundred times slower: this program's fsync does nothing.
extern "C" int fsync(int) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = fuzz::ScratchFolder("hosts");
    static const std::string hostsPath = folder + "hosts.txt";
    static const std::string runFolder = fuzz::MakeFolder(folder + "run/");
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    if (lineEnd == std::string::npos) return 0;
    const std::string run = input.substr(0, lineEnd);
    const std::size_t blank = run.find(' ');
    const std::string name = run.substr(0, blank);
    const std::string address = blank == std::string::npos ? std::string("192.0.2.7") : run.substr(blank + 1);
    const std::string original = input.substr(lineEnd + 1);

    CheckEmptyBlocksRemoved(original);
    std::string expected = original;
    RemoveEmptyHostsBlocks(expected);

    fuzz::WriteText(hostsPath, original);
    if (!AddHostsEntry(name, address, runFolder, hostsPath)) {
        FUZZ_CHECK(fuzz::ReadText(hostsPath) == original);
        return 0;
    }
    const std::string added = fuzz::ReadText(hostsPath);
    FUZZ_CHECK(added.size() > original.size() && added.compare(0, original.size(), original) == 0);
    FUZZ_CHECK(RestoreHostsFile(name, address, runFolder, hostsPath));
    FUZZ_CHECK(fuzz::ReadText(hostsPath) == expected);
    return 0;
}
