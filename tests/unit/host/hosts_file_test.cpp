// The host-name block in a hosts file: added at start-up, taken out at shutdown, with everything
// else in the file kept. Every test works on a hosts file of its own.
#include "host/hosts_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/file_replace.h"
#include "support/temp_folder.h"

namespace {

TEST(NeedsHostsEntry, OnlyANameOfItsOwn) {
    struct Case {
        const char* host;
        bool needed;
    } cases[] = {
        {"127.0.0.1", false}, {"localhost", false}, {"LOCALHOST", false}, {"LocalHost", false},
        {"10.0.0.5", false},  {"mysite", true},     {"local", true},      {"127.0.0.2", true},
    };
    for (const auto& c : cases) EXPECT_EQ(NeedsHostsEntry(c.host, "10.0.0.5"), c.needed) << c.host;
}

class HostsFile : public testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(folder.Fs("temp")); }
    std::string Hosts() const { return folder.Path("hosts"); }
    std::string Temp() const { return folder.Path("temp/"); }
    static std::string Block() {
        const std::string e = platform::TextLineEnd();
        return e + "#---KVR_START---" + e + "10.0.0.5\tmysite" + e + "#---KVR_END---" + e;
    }
    bool Add() { return AddHostsEntry("mysite", "10.0.0.5", Temp(), Hosts()); }
    bool Restore() { return RestoreHostsFile("mysite", "10.0.0.5", Temp(), Hosts()); }

    TempFolder folder;
};

TEST_F(HostsFile, BlockIsAppendedAndTakenOutAgain) {
    const std::string originals[] = {
        "127.0.0.1 localhost\n::1 localhost\n",
        "127.0.0.1 localhost\r\n",
        "127.0.0.1 localhost",  // no line end after the last line
        "127.0.0.1 localhost\n\n",
        "127.0.0.1 localhost\r",    // the last line ends in a lone carriage return
        "127.0.0.1 localhost\n\r",  // the last line is a lone carriage return
        "",
    };
    for (const std::string& original : originals) {
        folder.Write("hosts", original);
        ASSERT_TRUE(Add()) << original;
        EXPECT_EQ(folder.Read("hosts"), original + Block());
        EXPECT_EQ(folder.Read("temp/hosts"), original);
        EXPECT_TRUE(Restore());
        EXPECT_EQ(folder.Read("hosts"), original) << "restored exactly, no line end added";
    }
}

TEST_F(HostsFile, RunAfterRunTheFileStaysTheSame) {
    const std::string original = "127.0.0.1 localhost\n";
    folder.Write("hosts", original);
    for (int run = 0; run < 3; ++run) {
        ASSERT_TRUE(Add());
        ASSERT_TRUE(Restore());
    }
    EXPECT_EQ(folder.Read("hosts"), original);
}

TEST_F(HostsFile, ChangesOfOtherProgramsDuringTheRunAreKept) {
    const std::string e = platform::TextLineEnd();
    struct Case {
        std::string original;
        std::string before;  // put in front of the block by another program
        std::string after;   // appended after the block by another program
        std::string restored;
    } cases[] = {
        {"127.0.0.1 localhost\n", "", "1.2.3.4 other\n", "127.0.0.1 localhost\n1.2.3.4 other\n"},
        {"127.0.0.1 localhost", "", "1.2.3.4 other\n", "127.0.0.1 localhost" + e + "1.2.3.4 other\n"},
        {"127.0.0.1 localhost\n", "5.6.7.8 first\n", "", "5.6.7.8 first\n127.0.0.1 localhost\n"},
        {"", "", "1.2.3.4 other", "1.2.3.4 other"},
    };
    for (const auto& c : cases) {
        folder.Write("hosts", c.original);
        ASSERT_TRUE(Add());
        folder.Write("hosts", c.before + folder.Read("hosts") + c.after);
        EXPECT_TRUE(Restore());
        EXPECT_EQ(folder.Read("hosts"), c.restored) << c.original << "|" << c.after;
    }
}

TEST_F(HostsFile, BlockRemovedByOthersLeavesTheFileAsItIs) {
    folder.Write("hosts", "127.0.0.1 localhost\n");
    ASSERT_TRUE(Add());
    const std::string edited = "127.0.0.1 localhost\n#---KVR_START---\n10.0.0.5\tother\n#---KVR_END---\n";
    folder.Write("hosts", edited);
    EXPECT_FALSE(Restore());
    EXPECT_EQ(folder.Read("hosts"), edited);
}

TEST_F(HostsFile, ReadOnlyHostsFileIsNotChanged) {
    folder.Write("hosts", "127.0.0.1 localhost\n");
    TempFolder::SetReadOnly(folder.Fs("hosts"), true);
    EXPECT_FALSE(Add());
    EXPECT_EQ(folder.Read("hosts"), "127.0.0.1 localhost\n");
    EXPECT_EQ(folder.Read("temp/hosts"), "127.0.0.1 localhost\n");
    EXPECT_FALSE(Restore());
    EXPECT_EQ(folder.Read("hosts"), "127.0.0.1 localhost\n");
}

TEST_F(HostsFile, MissingHostsFileOrTemporaryFolderAddsNothing) {
    EXPECT_FALSE(Add());
    EXPECT_FALSE(folder.Exists("hosts"));
    EXPECT_FALSE(folder.Exists("temp/hosts"));
    folder.Write("hosts", "127.0.0.1 localhost\n");
    EXPECT_FALSE(AddHostsEntry("mysite", "10.0.0.5", folder.Path("no_such_folder/"), Hosts()));
    EXPECT_EQ(folder.Read("hosts"), "127.0.0.1 localhost\n");
}

TEST(RemoveHostsBlock, TakesTheLastBlockOfTheNameOnly) {
    std::string text =
        "a\n\n#---KVR_START---\n10.0.0.5\tmysite\n#---KVR_END---\n"
        "\n#---KVR_START---\n10.0.0.5\tmysite\n#---KVR_END---\n";
    EXPECT_TRUE(RemoveHostsBlock(text, "mysite", "10.0.0.5"));
    EXPECT_EQ(text, "a\n\n#---KVR_START---\n10.0.0.5\tmysite\n#---KVR_END---\n");
    for (const char* entry : {"10.0.0.5\tother", "10.0.0.5\tmysite.example", "\tmysite", "10.0.0.5 x\tmysite",
                              "10.0.0.5 mysite"}) {
        std::string other = std::string("a\n#---KVR_START---\n") + entry + "\n#---KVR_END---\n";
        EXPECT_FALSE(RemoveHostsBlock(other, "mysite", "10.0.0.5")) << entry;
    }
}

// The machine's address is looked up again at shutdown; when the network changed during the run
// it differs from the one in the block, which must go all the same.
TEST_F(HostsFile, BlockGoesAlsoWhenTheAddressChangedDuringTheRun) {
    folder.Write("hosts", "127.0.0.1 localhost\n");
    ASSERT_TRUE(Add());
    EXPECT_TRUE(RestoreHostsFile("mysite", "192.168.7.9", Temp(), Hosts()));
    EXPECT_EQ(folder.Read("hosts"), "127.0.0.1 localhost\n");
}

// Neither an empty address (no local address could be found) nor an empty or blank name may
// become an entry: such a line resolves nothing and no later run could find it to take it out.
TEST_F(HostsFile, EmptyOrBlankAddressOrNameIsRefused) {
    const std::string original = "127.0.0.1 localhost\n";
    const std::pair<const char*, const char*> refused[] = {
        {"mysite", ""}, {"", "10.0.0.5"}, {"", ""}, {"my site", "10.0.0.5"}, {"mysite\n10.0.0.6", "10.0.0.5"},
        {"mysite", "10.0.0.5 x"}, {"#mysite", "10.0.0.5"}, {"mysite", "\t"},
    };
    for (const auto& [name, address] : refused) {
        folder.Write("hosts", original);
        EXPECT_FALSE(AddHostsEntry(name, address, Temp(), Hosts())) << name << "|" << address;
        EXPECT_EQ(folder.Read("hosts"), original);
    }
    EXPECT_STREQ(kHostNameWithoutEntry, "127.0.0.1");
}

// Blocks without an address or a name that earlier launchers wrote, one per run, go when a run
// takes its own block out.
TEST_F(HostsFile, EmptyBlocksOfEarlierRunsGoAtRestore) {
    const std::string e = platform::TextLineEnd();
    const std::string original = "127.0.0.1 localhost\n";
    const std::string junk = "\n#---KVR_START---\n\tmysite\n#---KVR_END---\n";
    const std::string noName = "\n#---KVR_START---\n10.0.0.5\t\n#---KVR_END---\n";
    folder.Write("hosts", original + junk + junk + noName + "8.8.8.8 kept\n");
    ASSERT_TRUE(Add());
    EXPECT_TRUE(Restore());
    EXPECT_EQ(folder.Read("hosts"), original + "8.8.8.8 kept\n");

    // Other blocks, and lines with a tab outside markers, are not ours to take.
    const std::string other = "\n#---KVR_START---\n10.0.0.6\tother\n#---KVR_END---\n\tmysite\n";
    std::string text = original + other;
    EXPECT_FALSE(RemoveEmptyHostsBlocks(text));
    EXPECT_EQ(text, original + other);
}

// A disk that fills up while the file is rewritten leaves it exactly as it was, with no new file
// beside it; a disk with room again afterwards lets the next try work.
TEST_F(HostsFile, FullDiskLeavesTheFileAsItWas) {
    const std::string original = "127.0.0.1 localhost\n";
    for (const size_t room : {size_t{0}, size_t{5}, original.size() - 1}) {
        folder.Write("hosts", original);
        platform::SetWriteFaultsForTesting({room, true, false});
        EXPECT_FALSE(Add()) << room;
        EXPECT_EQ(folder.Read("hosts"), original);

        platform::SetWriteFaultsForTesting({});
        ASSERT_TRUE(Add());
        const std::string withBlock = folder.Read("hosts");
        platform::SetWriteFaultsForTesting({room, true, false});
        EXPECT_FALSE(Restore()) << room;
        EXPECT_EQ(folder.Read("hosts"), withBlock);
        platform::SetWriteFaultsForTesting({});
        EXPECT_TRUE(Restore());
        EXPECT_EQ(folder.Read("hosts"), original);
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Fs())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hosts", "temp"}));
}

// A file that cannot be replaced (bind-mounted, held open) is written in place. A write that
// fails there is undone from the copy kept meanwhile; a copy that cannot be made stops the write
// before it starts; a disk that stays full keeps the copy for the user.
TEST_F(HostsFile, FileThatCannotBeReplacedIsWrittenInPlaceWithACopy) {
    const std::string original = "127.0.0.1 localhost\n";
    const std::string copy = "hosts.tarnel-save";
    struct Case {
        std::optional<size_t> room;  // bytes the disk takes before it is full
        bool stayFull;
        bool added;
        std::string hosts;  // afterwards; empty: not checked
        bool copyKept;
    } cases[] = {
        {std::nullopt, false, true, original + Block(), false},
        {original.size() + 10, false, false, original, false},  // the copy fits, the block does not
        {0, true, false, original, false},                       // not even the copy fits
        // Cut short, and the former contents cannot be written back: the part written is the
        // file's own beginning, so it still reads as before and no copy is left.
        {original.size() + 10, true, false, original, false},
    };
    for (const Case& c : cases) {
        folder.Write("hosts", original);
        std::filesystem::remove(folder.Fs(copy));
        platform::SetWriteFaultsForTesting({c.room, c.stayFull, true});
        EXPECT_EQ(Add(), c.added);
        platform::SetWriteFaultsForTesting({});
        if (!c.hosts.empty()) {
            EXPECT_EQ(folder.Read("hosts"), c.hosts);
        }
        EXPECT_EQ(folder.Exists(copy), c.copyKept);
        if (c.copyKept) {
            EXPECT_EQ(folder.Read(copy), original);
        }
    }
    // Taking the block out in place.
    folder.Write("hosts", original + Block());
    platform::SetWriteFaultsForTesting({std::nullopt, false, true});
    EXPECT_TRUE(Restore());
    platform::SetWriteFaultsForTesting({});
    EXPECT_EQ(folder.Read("hosts"), original);
    EXPECT_FALSE(folder.Exists(copy + "1"));
    // A block with a line after it, taken out in place on a disk that fills up half-way: the file
    // is damaged and cannot be written back, so its former contents stay in the copy.
    const std::string before = original + Block() + "10.0.0.9 later\n";
    folder.Write("hosts", before);
    std::filesystem::remove(folder.Fs(copy));
    platform::SetWriteFaultsForTesting({before.size() + 30, true, true});
    EXPECT_FALSE(Restore());
    platform::SetWriteFaultsForTesting({});
    EXPECT_NE(folder.Read("hosts"), before);
    EXPECT_EQ(folder.Read(copy), before);
}

#ifdef _WIN32
// A hidden or system hosts file refuses to be created anew; the marks are taken off around the
// replacement and put back.
TEST_F(HostsFile, HiddenSystemHostsFileIsChangedAndKeepsItsMarks) {
    const std::string original = "127.0.0.1 localhost\r\n";
    folder.Write("hosts", original);
    const DWORD marks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_TRUE(SetFileAttributesW(folder.Fs("hosts").c_str(), marks));
    ASSERT_TRUE(Add());
    EXPECT_EQ(folder.Read("hosts"), original + Block());
    EXPECT_EQ(GetFileAttributesW(folder.Fs("hosts").c_str()) & marks, marks);
    EXPECT_TRUE(Restore());
    EXPECT_EQ(folder.Read("hosts"), original);
    EXPECT_EQ(GetFileAttributesW(folder.Fs("hosts").c_str()) & marks, marks);
    SetFileAttributesW(folder.Fs("hosts").c_str(), FILE_ATTRIBUTE_NORMAL);
}
#endif

TEST(SystemHostsFile, PathNamesTheSystemsHostsFile) {
    const std::string path = platform::SystemHostsFilePath();
    ASSERT_GE(path.size(), 5u);
    EXPECT_EQ(path.substr(path.size() - 5), "hosts");
}

}  // namespace
