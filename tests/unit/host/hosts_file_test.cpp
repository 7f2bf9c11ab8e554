// The host-name block in a hosts file: added at start-up, taken out at shutdown, with everything
// else in the file kept. Every test works on a hosts file of its own.
#include "host/hosts_file.h"

#include <gtest/gtest.h>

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

TEST(SystemHostsFile, PathNamesTheSystemsHostsFile) {
    const std::string path = platform::SystemHostsFilePath();
    ASSERT_GE(path.size(), 5u);
    EXPECT_EQ(path.substr(path.size() - 5), "hosts");
}

}  // namespace
