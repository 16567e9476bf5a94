/*
 * Tests the candle table layer against FakeMarketClient: the text format_ts gives for times across
 * its range, how fetch_ohlcv_df forwards its request and builds or rejects columns, the mode rule
 * of drop_forming_candle, and the queueing and call log of the fake itself.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/candles.h"
#include "support/fake_market_client.h"

namespace velquist {
namespace {

// Whole seconds print without a fraction and any other time adds six fraction digits; -1 ms falls
// back into the previous second rather than printing a negative fraction.
TEST(FormatTs, DateAndTimeWithFractionOnlyWhenPresent) {
    struct Case {
        std::int64_t ms;
        const char* text;
    };
    const std::vector<Case> cases = {
        {1'700'000'000'000, "2023-11-14 22:13:20"},
        {1'700'000'000'123, "2023-11-14 22:13:20.123000"},
        {0, "1970-01-01 00:00:00"},
        {-1, "1969-12-31 23:59:59.999000"},
        {951'782'400'000, "2000-02-29 00:00:00"},
        {1'709'164'799'999, "2024-02-28 23:59:59.999000"},
        {253'402'300'799'999, "9999-12-31 23:59:59.999000"},
        {-62'135'596'800'000, "0001-01-01 00:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_ts(c.ms), c.text) << c.ms;
    // The extremes of the column do not overflow.
    EXPECT_FALSE(format_ts(std::numeric_limits<std::int64_t>::min()).empty());
    EXPECT_FALSE(format_ts(std::numeric_limits<std::int64_t>::max()).empty());
}

TEST(FetchOhlcvDf, BuildsTheColumnsInTheOrderReceived) {
    FakeMarketClient fake;
    // Newest first on purpose: the table keeps the client's order.
    fake.push_rows({{1'700'003'600'000, 2, 4, 1.5, 3, 10.25}, {1'700'000'000'000, 1, 2.5, 0.5, 2, NaN}});
    const CandleTable table = fetch_ohlcv_df(fake, "ETH/USDT", "4h", 997);

    // The call is logged with the symbol, timeframe and limit exactly as passed.
    EXPECT_EQ(fake.calls(), (std::vector<FakeCall>{{"ETH/USDT", "4h", 997}}));
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.ts, (std::vector<std::int64_t>{1'700'003'600'000, 1'700'000'000'000}));
    EXPECT_EQ(format_ts(table.ts[1]), "2023-11-14 22:13:20");
    EXPECT_EQ(table.open, (Series{2, 1}));
    EXPECT_EQ(table.high, (Series{4, 2.5}));
    EXPECT_EQ(table.low, (Series{1.5, 0.5}));
    EXPECT_EQ(table.close, (Series{3, 2}));
    EXPECT_EQ(table.volume[0], 10.25);
    // A missing volume is kept as NaN rather than rejected.
    EXPECT_TRUE(std::isnan(table.volume[1]));
}

TEST(FetchOhlcvDf, DefaultLimitAndEmptyAnswer) {
    FakeMarketClient fake;
    fake.push_rows({});
    // Without a limit, 200 candles are requested; an empty answer gives a valid empty table, not
    // an error.
    const CandleTable table = fetch_ohlcv_df(fake, "BTC/USDT", "1h");
    EXPECT_EQ(fake.calls(), (std::vector<FakeCall>{{"BTC/USDT", "1h", 200}}));
    EXPECT_TRUE(table.empty());
    for (const Series* column : {&table.open, &table.high, &table.low, &table.close, &table.volume})
        EXPECT_TRUE(column->empty());
}

TEST(FetchOhlcvDf, TimesBeyondDoublePrecisionStayExact) {
    // 2^53 + 2 is a double exactly; the conversion must not round through a narrower type.
    FakeMarketClient fake;
    fake.push_rows({{9007199254740994.0, 1, 1, 1, 1, 1}});
    EXPECT_EQ(fetch_ohlcv_df(fake, "BTC/USDT", "1h").ts[0], 9007199254740994);
}

// Each case puts one good row first, so the bad row sits at zero-based position 1; an invalid time
// is printed at full double precision, as the 1e300 case shows.
TEST(FetchOhlcvDf, MalformedCandleIsAnErrorNamingIt) {
    struct Case {
        const char* name;
        OhlcvRow bad;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"five values", {1'700'003'600'000, 1, 2, 3, 4}, "candle at position 1 has 5 values instead of 6"},
        {"seven values", {1'700'003'600'000, 1, 2, 3, 4, 5, 6}, "candle at position 1 has 7 values instead of 6"},
        {"no values", {}, "candle at position 1 has 0 values instead of 6"},
        {"time not a number", {NaN, 1, 2, 3, 4, 5}, "candle at position 1 has an invalid open time: nan"},
        {"time with a fraction", {1.5, 1, 2, 3, 4, 5}, "candle at position 1 has an invalid open time: 1.5"},
        {"time out of range", {1e300, 1, 2, 3, 4, 5},
         "candle at position 1 has an invalid open time: 1.0000000000000001e+300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMarketClient fake;
        fake.push_rows({{1'700'000'000'000, 1, 2, 3, 4, 5}, c.bad});
        try {
            fetch_ohlcv_df(fake, "BTC/USDT", "1h");
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

// The error is caught as std::exception: the client's failure passes through with its message
// unchanged.
TEST(FetchOhlcvDf, ClientFailureReachesTheCallerWithItsText) {
    FakeMarketClient fake;
    fake.push_error("binance: HTTP 400: Invalid symbol.");
    try {
        fetch_ohlcv_df(fake, "NOPE/USDT", "1h", 301);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "binance: HTTP 400: Invalid symbol.");
    }
}

// Only the exact text close, or a missing candle_mode, drops the last row; open and Close keep it,
// and a table of one row or none is never cut. Every column must shrink together with the table.
TEST(DropFormingCandle, OnlyClosedModeDropsAndNeverTheLastRow) {
    struct Case {
        const char* mode;  // nullptr: no candle_mode member
        std::size_t rows;
        std::size_t left;
    };
    const Case cases[] = {
        {"close", 3, 2}, {nullptr, 3, 2}, {"open", 3, 3}, {"Close", 3, 3}, {"close", 1, 1}, {"close", 0, 0},
    };
    for (const Case& c : cases) {
        FakeMarketClient fake;
        fake.push_rows(candle_rows(std::vector<double>(c.rows, 100.0)));
        CandleTable table = fetch_ohlcv_df(fake, "BTC/USDT", "1h", 10);
        WatchlistItem item = WatchlistItem::object();
        if (c.mode) item["candle_mode"] = c.mode;

        drop_forming_candle(table, item);
        EXPECT_EQ(table.size(), c.left) << (c.mode ? c.mode : "absent") << " " << c.rows;
        for (const Series* column : {&table.open, &table.high, &table.low, &table.close, &table.volume})
            EXPECT_EQ(column->size(), c.left);
    }
}

// With nothing queued the fake throws; queued answers come in turn and the last one, here the
// error, repeats. share() returns a handle on the same queue and log, so all four calls, including
// the first failing one, are counted.
TEST(FakeMarketClient, AnswersInTurnThenRepeatsTheLastAndSharesItsLog) {
    FakeMarketClient fake;
    EXPECT_THROW(fake.fetch_ohlcv("BTC/USDT", "1h", 1), std::runtime_error);
    fake.push_rows(candle_rows({10, 12, 11}, {1, 2, 3}));
    fake.push_error("timed out");
    auto shared = fake.share();
    // candle_rows makes each open the previous close (the first open is its own close), sets high
    // and low to the larger and smaller of open and close, and spaces the times one hour apart.
    EXPECT_EQ(shared->fetch_ohlcv("BTC/USDT", "1h", 3),
              (std::vector<OhlcvRow>{{1'700'000'000'000, 10, 10, 10, 10, 1},
                                     {1'700'003'600'000, 10, 12, 10, 12, 2},
                                     {1'700'007'200'000, 12, 12, 11, 11, 3}}));
    EXPECT_THROW(shared->fetch_ohlcv("BTC/USDT", "1h", 3), std::runtime_error);
    EXPECT_THROW(fake.fetch_ohlcv("ETH/USDT", "1d", 5), std::runtime_error);
    EXPECT_EQ(fake.call_count(), 4u);
    EXPECT_EQ(fake.calls().back(), (FakeCall{"ETH/USDT", "1d", 5}));
}

}  // namespace
}  // namespace velquist
