// Paths below the medium spelled as the medium spells them.
#include "config/medium_path.h"

#include <gtest/gtest.h>

#include "support/folders.h"
#include "platform/name_case.h"
#include "support/temp_folder.h"

namespace {

TEST(ResolveOnMedium, EachComponentTakesTheMediumsSpelling) {
    TempFolder folder;
    std::filesystem::create_directories(folder.Fs("m/server/Apache/conf"));
    std::filesystem::create_directories(folder.Fs("m/server/Perl2"));
    std::filesystem::create_directories(folder.Fs("m/server/perl2"));
    std::filesystem::create_directories(folder.Fs("m/Data"));
    std::filesystem::create_directories(folder.Fs("m/data2"));
    folder.Write("m/Read.Me", "");
    const std::string base = folder.Path("m/");
    struct Case {
        const char* written;
        const char* onLinux;  // as it must come out where names differ by case
    } cases[] = {
        {"server\\apache\\conf\\", "server/Apache/conf/"},
        {"\\server\\APACHE\\Conf", "/server/Apache/conf"},    // the doubled separator stays
        {"server\\Perl2\\bin\\", "server/Perl2/bin/"},        // the exact name wins; "bin" does not exist
        {"server\\perl2", "server/perl2"},
        {"SERVER\\PERL2", "server/Perl2"},                    // two candidates: the first in sorted order
        {"server\\missing\\Apache", "server/missing/Apache"}, // below a missing folder nothing is looked up
        {"read.me", "Read.Me"},
        {"data/../Data/./x", "Data/../Data/./x"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string expected =
            platform::FileNamesAreCaseSensitive() ? base + c.onLinux : base + c.written;
        EXPECT_EQ(ResolveOnMedium(base, c.written), NativeSeparators(expected)) << c.written;
    }
}

}  // namespace
