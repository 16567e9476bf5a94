/*
 * Checks the default poll interval for each timeframe, and that TIMEFRAMES is the view-only list
 * followed by the watchlist list.
 */
#include <gtest/gtest.h>

#include "analysis/constants.h"

namespace velquist {
namespace {

TEST(Constants, DefaultPollFallsBackToThirtySeconds) {
    EXPECT_EQ(default_poll_seconds("15m"), 30);
    EXPECT_EQ(default_poll_seconds("1d"), 900);
    EXPECT_EQ(default_poll_seconds("2h"), 30);
    EXPECT_EQ(default_poll_seconds("1m"), 30);
}

TEST(Constants, TimeframesAreViewOnlyThenWatchlist) {
    std::size_t i = 0;
    for (auto tf : VIEW_ONLY_TIMEFRAMES) EXPECT_EQ(TIMEFRAMES[i++], tf);
    for (auto tf : WATCHLIST_TIMEFRAMES) EXPECT_EQ(TIMEFRAMES[i++], tf);
    // Nothing else follows the two lists.
    EXPECT_EQ(i, TIMEFRAMES.size());
}

}  // namespace
}  // namespace velquist
