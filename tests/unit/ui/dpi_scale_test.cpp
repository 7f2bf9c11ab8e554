#include "ui/dpi_scale.h"

#include <gtest/gtest.h>

namespace {

TEST(DpiScale, SizesGrowWithTheDisplaysDpiRoundedToTheNearestPixel) {
    struct Case {
        int pixels;
        unsigned dpi;
        int expected;
    } cases[] = {
        {16, 96, 16},  {16, 144, 24},  {16, 192, 32},  // 100 %, 150 %, 200 %
        {4, 120, 5},   {20, 120, 25},  {16, 120, 20},  // 125 %
        {5, 144, 8},   {3, 144, 5},    {1, 120, 1},    // halves round up, less than half down
        {0, 192, 0},   {-4, 144, -6},  {-5, 144, -8},  // offsets left or up scale the same way
        {300, 72, 225},                                // below 100 %
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixels << " px at " << c.dpi << " dpi");
        EXPECT_EQ(ScaleForDpi(c.pixels, c.dpi), c.expected);
    }
}

}  // namespace
