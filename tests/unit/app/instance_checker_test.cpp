#include "app/instance_checker.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "platform/environment.h"
#include "support/temp_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using platform::InstanceClaim;

InstanceClaim Claim(CInstanceChecker& checker) {
    int error = -1;
    const InstanceClaim claim = checker.ClaimFirstInstance(error);
    if (claim != InstanceClaim::Failed) {
        EXPECT_EQ(error, 0);
    }
    return claim;
}

class InstanceCheckerTest : public testing::Test {
protected:
    void SetUp() override {
        previous_ = platform::GetEnvironmentValue("TARNEL_RUNTIME_DIR");
        platform::SetEnvironmentValue("TARNEL_RUNTIME_DIR", runtime_.Path());
        name_ = "kvr_mutex_CheckerTest" + std::to_string(std::random_device{}());
    }
    void TearDown() override { platform::SetEnvironmentValue("TARNEL_RUNTIME_DIR", previous_); }

    TempFolder runtime_;
    std::optional<std::string> previous_;
    std::string name_;
};

TEST_F(InstanceCheckerTest, TheFirstCheckMarksSoASecondCheckBeforeAnyWindowSeesIt) {
    CInstanceChecker first(name_);
    EXPECT_EQ(first.MappingName(), name_ + "_CInstanceChecker_MMF");
    EXPECT_EQ(Claim(first), InstanceClaim::First);

    // No window stored yet: the second launcher is refused all the same.
    CInstanceChecker second(name_);
    EXPECT_EQ(Claim(second), InstanceClaim::AnotherRunning);
    second.ActivatePreviousInstance();  // no window to activate: nothing happens

    EXPECT_EQ(Claim(first), InstanceClaim::First);  // the first stays the first
    EXPECT_TRUE(first.TrackFirstInstanceRunning(0x1234));
    EXPECT_FALSE(second.TrackFirstInstanceRunning(0x5678));
    second.ActivatePreviousInstance();  // a window that does not exist is left alone

    CInstanceChecker other(name_ + "x");
    EXPECT_EQ(Claim(other), InstanceClaim::First);
}

TEST_F(InstanceCheckerTest, MarkOutlivesTheChecker) {
    { EXPECT_TRUE(CInstanceChecker(name_).TrackFirstInstanceRunning(1)); }
    CInstanceChecker later(name_);
    EXPECT_EQ(Claim(later), InstanceClaim::AnotherRunning);
}

// Any server name works, however long and in whatever letters, and names that differ only
// far into a long name are told apart.
TEST_F(InstanceCheckerTest, LongAndNonAsciiNamesAreMarkedAndToldApart) {
    std::string cyrillic;
    for (int i = 0; i < 120; ++i) cyrillic += "\xD0\x96";  // Zhe, two bytes, six once escaped
    const std::string names[] = {
        name_ + cyrillic,
        name_ + std::string(300, 'a'),
        name_ + "/../" + std::string(60, '%') + "~",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        CInstanceChecker first(name);
        ASSERT_EQ(Claim(first), InstanceClaim::First);
        EXPECT_TRUE(first.TrackFirstInstanceRunning(7));
        CInstanceChecker second(name);
        EXPECT_EQ(Claim(second), InstanceClaim::AnotherRunning);
        CInstanceChecker longer(name + "z");
        EXPECT_EQ(Claim(longer), InstanceClaim::First);
    }
}

// A backslash separates the system's object folders, so a raw name with one cannot be marked;
// names that escaping or shortening could confuse still get marks of their own.
TEST_F(InstanceCheckerTest, NamesWithBackslashesAreMarkedAndToldApart) {
    const std::string names[] = {
        name_ + "Dev\\Site", name_ + "Dev%5CSite", name_ + "Dev/Site", name_ + "Dev~Site", name_ + "\\",
        name_ + std::string(200, '\\'), name_ + std::string(200, '\\') + "x",
    };
    std::vector<std::unique_ptr<CInstanceChecker>> firsts;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        firsts.push_back(std::make_unique<CInstanceChecker>(name));
        ASSERT_EQ(Claim(*firsts.back()), InstanceClaim::First);
        CInstanceChecker second(name);
        EXPECT_EQ(Claim(second), InstanceClaim::AnotherRunning);
    }
}

#ifndef _WIN32
// A mark that cannot be made is a failure, never a pass: the launcher would otherwise run beside
// another one without knowing.
TEST_F(InstanceCheckerTest, AMarkThatCannotBeMadeFailsWithTheReason) {
    // Something else in the place of the lock file.
    const std::string lockFile = runtime_.Path("instance-" + name_);
    ASSERT_EQ(symlink(runtime_.Path("elsewhere").c_str(), lockFile.c_str()), 0);
    CInstanceChecker linked(name_);
    int error = 0;
    EXPECT_EQ(linked.ClaimFirstInstance(error), InstanceClaim::Failed);
    EXPECT_EQ(error, ELOOP);
    EXPECT_FALSE(linked.TrackFirstInstanceRunning(1));
    EXPECT_FALSE(runtime_.Exists("elsewhere"));

    const std::string fifoName = name_ + "fifo";
    ASSERT_EQ(mkfifo(runtime_.Path("instance-" + fifoName).c_str(), 0600), 0);
    CInstanceChecker fifo(fifoName);
    EXPECT_EQ(fifo.ClaimFirstInstance(error), InstanceClaim::Failed);
    EXPECT_NE(error, 0);

}

// A runtime folder open to everybody is passed over for a private one, and the claim still works.
TEST_F(InstanceCheckerTest, ARuntimeFolderOpenToAllIsPassedOver) {
    TempFolder open, session;
    ASSERT_EQ(chmod(open.Path().c_str(), 0777), 0);
    platform::SetEnvironmentValue("TARNEL_RUNTIME_DIR", open.Path());
    const auto previousSession = platform::GetEnvironmentValue("XDG_RUNTIME_DIR");
    platform::SetEnvironmentValue("XDG_RUNTIME_DIR", session.Path());
    CInstanceChecker checker(name_ + "open");
    int error = 0;
    EXPECT_EQ(checker.ClaimFirstInstance(error), InstanceClaim::First);
    EXPECT_TRUE(session.Exists("tarnel/instance-" + name_ + "open"));
    EXPECT_TRUE(std::filesystem::is_empty(open.Fs()));
    platform::SetEnvironmentValue("XDG_RUNTIME_DIR", previousSession);
}
#endif

}  // namespace
