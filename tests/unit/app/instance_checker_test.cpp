#include "app/instance_checker.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/environment.h"
#include "support/temp_folder.h"

namespace {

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

TEST_F(InstanceCheckerTest, FirstRecordedInstanceIsSeenByLaterCheckersOfTheSameNameOnly) {
    CInstanceChecker first(name_);
    EXPECT_EQ(first.MappingName(), name_ + "_CInstanceChecker_MMF");
    EXPECT_FALSE(first.PreviousInstanceRunning());
    EXPECT_TRUE(first.TrackFirstInstanceRunning(0x1234));

    CInstanceChecker second(name_);
    EXPECT_TRUE(second.PreviousInstanceRunning());
    // A second record is refused: the first one stays the first.
    EXPECT_FALSE(second.TrackFirstInstanceRunning(0x5678));
    second.ActivatePreviousInstance();  // a window that does not exist is left alone

    CInstanceChecker other(name_ + "x");
    EXPECT_FALSE(other.PreviousInstanceRunning());
}

TEST_F(InstanceCheckerTest, MarkOutlivesTheChecker) {
    { CInstanceChecker(name_).TrackFirstInstanceRunning(1); }
    EXPECT_TRUE(CInstanceChecker(name_).PreviousInstanceRunning());
}

}  // namespace
