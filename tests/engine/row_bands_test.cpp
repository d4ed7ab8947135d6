#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/engine/video/row_bands.h"

namespace {

// However the rows divide, every row is converted once, in bands that start on a whole step, on
// as many threads as were asked for; the bands of one call are all done when it returns.
TEST(RowBands, CoverEveryRowOnceInBandsOfWholeSteps) {
    struct Case {
        int rows, step, bands;
    };
    engine::RowBands bands;
    for (const Case& c : {Case{1080, 2, 4}, Case{720, 2, 4}, Case{7, 2, 4}, Case{3, 2, 4},
                          Case{2, 2, 4}, Case{1, 2, 4}, Case{100, 1, 4}, Case{2160, 2, 4}}) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows in steps of " + std::to_string(c.step));
        std::vector<std::atomic<int>> converted(static_cast<std::size_t>(c.rows));
        std::atomic<int> misplaced{0};
        bands.Run(c.rows, c.step, c.bands, [&](int first, int end) {
            misplaced += first % c.step != 0 || first > end || end > c.rows;
            for (int row = first; row < end; ++row) {
                ++converted[static_cast<std::size_t>(row)];
            }
        });
        EXPECT_EQ(misplaced, 0);
        for (int row = 0; row < c.rows; ++row) {
            ASSERT_EQ(converted[static_cast<std::size_t>(row)], 1) << "row " << row;
        }
    }
}

TEST(RowBands, OneBandIsTheCallingThreadsAlone) {
    engine::RowBands bands;
    std::vector<std::thread::id> threads;
    bands.Run(1080, 2, 1, [&](int, int) { threads.push_back(std::this_thread::get_id()); });
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.front(), std::this_thread::get_id());
}

}  // namespace
