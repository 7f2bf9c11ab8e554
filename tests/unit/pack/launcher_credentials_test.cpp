// The stored credentials of a copy of the real launcher: written, read back, the original kept.
#include "pack/launcher_credentials.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "pack/scramble.h"
#include "servers/mysql_server.h"
#include "support/temp_folder.h"
#include "support/test_paths.h"

namespace {

// Every byte value from 0 to 255 once, in order, so a stored text holding zero bytes and high
// bytes must come back unchanged.
std::string AllBytes() {
    std::string bytes(256, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
    return bytes;
}

// Each test works on its own copy of the built launcher in a temporary folder; originalBytes_
// keeps its contents so a test can prove that writing a copy never touched it.
class LauncherCredentialsTest : public testing::Test {
protected:
    void SetUp() override {
        original_ = folder_.Path(LauncherFileName());
        std::filesystem::copy_file(testing_support::LauncherPath(), folder_.Fs(LauncherFileName()));
        originalBytes_ = folder_.Read(LauncherFileName());
    }

    TempFolder folder_;
    std::string original_;
    std::string originalBytes_;
};

// As built, both fields read back as "NONE", the text the launcher carries when nothing is stored.
TEST_F(LauncherCredentialsTest, TheShippedLauncherStoresNothing) {
    std::string error;
    const auto stored = ReadLauncherCredentials(original_, error);
    ASSERT_TRUE(stored) << error;
    EXPECT_EQ(stored->user, "NONE");
    EXPECT_EQ(stored->password, "NONE");
}

// Each case writes with replace=true, so it overwrites the copy left by the case before. The read
// must return the exact bytes: scrambled text, all 256 byte values, and texts made of zero bytes
// or empty. The copy must keep the original's permissions, with no ".part" file left.
TEST_F(LauncherCredentialsTest, TheCopyCarriesAnyBytesAndTheOriginalStaysAsItWas) {
    const LauncherCredentials cases[] = {
        {ScrambleText("site_user", kCredentialPassPhrase), ScrambleText("pässwörd 1", kCredentialPassPhrase)},
        {AllBytes(), std::string(3, '\0')},
        {"NONE", ""},
    };
    for (const auto& texts : cases) {
        // HexText keeps the trace readable when a text holds zero or control bytes.
        SCOPED_TRACE(HexText(texts.user) + " / " + HexText(texts.password));
        const std::string copy = folder_.Path("copy/" + LauncherFileName());
        std::filesystem::create_directories(folder_.Fs("copy"));
        std::string error;
        ASSERT_TRUE(WriteLauncherCredentials(original_, copy, texts, /*replace=*/true, error)) << error;
        const auto stored = ReadLauncherCredentials(copy, error);
        ASSERT_TRUE(stored) << error;
        EXPECT_EQ(stored->user, texts.user);
        EXPECT_EQ(stored->password, texts.password);
        EXPECT_FALSE(folder_.Exists("copy/" + LauncherFileName() + ".part"));
        const auto perms = std::filesystem::status(folder_.Fs("copy/" + LauncherFileName())).permissions();
        EXPECT_EQ(perms, std::filesystem::status(folder_.Fs(LauncherFileName())).permissions());
    }
    EXPECT_EQ(folder_.Read(LauncherFileName()), originalBytes_);
}

// With replace=false an existing destination is an error: it keeps "old", and no part file is made
// beside it.
TEST_F(LauncherCredentialsTest, AnExistingCopyIsReplacedOnlyWhenAsked) {
    const std::string copy = folder_.Write("copy.bin", "old");
    std::string error;
    EXPECT_FALSE(WriteLauncherCredentials(original_, copy, {"u", "p"}, /*replace=*/false, error));
    EXPECT_NE(error.find("exists already"), std::string::npos) << error;
    EXPECT_EQ(folder_.Read("copy.bin"), "old");
    EXPECT_FALSE(folder_.Exists("copy.bin.part"));
}

// A file without the launcher's area is refused both for reading and as the source of a copy, and
// no copy is created; a path that does not exist is refused too.
TEST_F(LauncherCredentialsTest, AFileThatIsNoLauncherIsRefused) {
    const std::string other = folder_.Write("other.bin", "just some bytes, no program");
    std::string error;
    EXPECT_FALSE(ReadLauncherCredentials(other, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(WriteLauncherCredentials(other, folder_.Path("copy.bin"), {"u", "p"}, true, error));
    EXPECT_FALSE(folder_.Exists("copy.bin"));
    EXPECT_FALSE(ReadLauncherCredentials(folder_.Path("missing.bin"), error));
}

}  // namespace
