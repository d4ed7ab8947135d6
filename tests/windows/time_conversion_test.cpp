// The plugin's time arithmetic as built for Windows: double precision throughout (SSE), so that a
// product is rounded to a double before it is truncated. With x87 extended precision the first
// rows would come out one lower.
#include <gtest/gtest.h>

#include "movie/method_frame.h"

namespace {

struct Conversion {
    double seconds;
    TimeScale scale;
    TimeValue expected;
};

TEST(TimeConversion, ProductsAreRoundedToDoublesBeforeTruncation) {
    const Conversion conversions[] = {
        {0.7, 10, 7},  {0.3, 10, 3},    {0.6, 10, 6},    {-0.7, 10, -7},          {0.29, 100, 28},
        {1.1, 10, 11}, {2.3, 100, 229}, {0.7, 600, 420}, {1e10, 600, 2147483647},
    };
    for (const Conversion& c : conversions) {
        EXPECT_EQ(zyx::TimeValueFromSeconds(c.seconds, c.scale), c.expected)
            << c.seconds << " s at scale " << c.scale;
    }
}

TEST(TimeConversion, SecondsComeBackAsTheQuotientOfDoubles) {
    EXPECT_EQ(zyx::SecondsFromTimeValue(7, 10), 0.7);
    EXPECT_EQ(zyx::SecondsFromTimeValue(1, 3), 1.0 / 3.0);
    EXPECT_EQ(zyx::TimeValueFromSeconds(zyx::SecondsFromTimeValue(7, 10), 10), 7);
}

}  // namespace
