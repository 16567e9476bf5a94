/*
 * Tests the indicator functions against hand-checked values and properties: output length equal to
 * input length, where values start, how not-a-number closes spread or age, exact results on flat
 * input, numerical drift on long tables, and period checks. The helpers build ramps and a
 * repeatable wandering series, then compare whole series, with NaN positions treated as part of
 * the expected shape.
 */
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/indicators.h"

namespace velquist {
namespace {

// Positions holding a number.
std::vector<std::size_t> defined_positions(const Series& s) {
    // Only NaN counts as missing here; infinities count as defined.
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!std::isnan(s[i])) out.push_back(i);
    return out;
}

void expect_all_nan(const Series& s) { EXPECT_TRUE(defined_positions(s).empty()); }

// A NaN expected at a position demands NaN there, and other positions use an absolute tolerance,
// with 0.0 used for exact checks. A size mismatch ends this helper before any position is checked.
void expect_near_series(const Series& actual, const Series& expected, double tolerance = 1e-12) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("position " + std::to_string(i));
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(actual[i])) << actual[i];
        else
            EXPECT_NEAR(actual[i], expected[i], tolerance);
    }
}

Series ramp(std::size_t n, double start, double step) {
    Series s(n);
    // For example, ramp(3, 100, -1) is 100, 99, 98.
    for (std::size_t i = 0; i < n; ++i) s[i] = start + step * static_cast<double>(i);
    return s;
}

// A deterministic wandering price series.
Series wandering(std::size_t n, double start) {
    Series s(n);
    double price = start;
    unsigned state = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        // A linear congruential step with a fixed seed: each call rebuilds the same series, and 15
        // bits of the state move the price by a factor between 0.99 and 1.01, so the price stays
        // positive.
        state = state * 1103515245u + 12345u;
        price *= 1.0 + (static_cast<double>(state >> 16 & 0x7fff) / 32768.0 - 0.5) * 0.02;
        s[i] = price;
    }
    return s;
}

TEST(CalcRsi, FirstValueAtPositionPeriod) {
    // With period 14, 14 closes give no RSI and 15 closes give exactly one value, at position 14;
    // the default period also keeps the input length.
    expect_all_nan(calc_rsi(wandering(14, 100.0), 14));
    EXPECT_EQ(defined_positions(calc_rsi(wandering(15, 100.0), 14)), std::vector<std::size_t>{14});
    EXPECT_EQ(calc_rsi(wandering(15, 100.0)).size(), 15u);
}

TEST(CalcRsi, HandCheckedShortSeries) {
    // Period 3, smoothing 1/3 from the first difference: averages 2/3 and 1/3, then 4/9 and 5/9, then
    // 17/27 and 10/27.
    const Series rsi = calc_rsi({1, 2, 3, 2, 1, 2}, 3);
    // Each RSI is 100 times the average gain over gain plus loss: 2/3 over 1 gives 200/3.
    expect_near_series(rsi, {NaN, NaN, NaN, 200.0 / 3, 400.0 / 9, 1700.0 / 27});
}

// No losses (rising) or no movement at all give NaN, while no gains give exactly 0 from position
// 14 on.
TEST(CalcRsi, OneSidedAndFlatCloses) {
    struct Case {
        const char* name;
        Series close;
        bool defined;  // from position 14 on
        double value;
    };
    const std::vector<Case> cases = {
        {"rising: no losses, undefined rather than 100", ramp(40, 100.0, 1.0), false, 0.0},
        {"falling: no gains", ramp(40, 100.0, -1.0), true, 0.0},
        {"flat", Series(40, 65000.5), false, 0.0},
        {"single close", Series{100.0}, false, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Series rsi = calc_rsi(c.close, 14);
        ASSERT_EQ(rsi.size(), c.close.size());
        for (std::size_t i = 0; i < rsi.size(); ++i) {
            if (c.defined && i >= 14)
                EXPECT_EQ(rsi[i], c.value) << i;
            else
                EXPECT_TRUE(std::isnan(rsi[i])) << i;
        }
    }
}

TEST(CalcRsi, OnlyNumbersCountTowardsTheWarmUp) {
    // A leading not-a-number close makes the first two differences undefined, so the first RSI moves
    // one position later.
    Series close = wandering(30, 100.0);
    close[0] = NaN;
    // On a clean series, period 5 would start at position 5.
    EXPECT_EQ(defined_positions(calc_rsi(close, 5)).front(), 6u);
}

TEST(CalcMa, WindowMeans) {
    // The windows 1,2,3 / 2,3,4 / 3,4,5 give 2, 3, 4; a period longer than the series gives all
    // NaN, and period 1 copies the input, NaN included.
    expect_near_series(calc_ma({1, 2, 3, 4, 5}, 3), {NaN, NaN, 2, 3, 4}, 0.0);
    expect_all_nan(calc_ma({1, 2, 3, 4}, 5));
    expect_near_series(calc_ma({1.5, NaN, 7}, 1), {1.5, NaN, 7}, 0.0);
    EXPECT_TRUE(calc_ma({}, 20).empty());
}

TEST(CalcMa, WindowHoldingNotANumberIsNotANumber) {
    // The NaN at position 2 spoils the windows ending at 2, 3 and 4; the window 4, 5, 6 is the
    // first clean one.
    expect_near_series(calc_ma({1, 2, NaN, 4, 5, 6, 7}, 3), {NaN, NaN, NaN, NaN, NaN, 5, 6}, 0.0);
}

TEST(CalcBb, HandCheckedBands) {
    // Windows 1,2,3 / 2,3,4 / 3,5,7: sample deviations 1, 1, 2.
    const BollingerSeries bb = calc_bb({1, 2, 3, 4, 3, 5, 7}, 3, 2.0);
    expect_near_series(bb.middle, {NaN, NaN, 2, 3, 10.0 / 3, 4, 5});
    // The window 3, 4, 3 has mean 10/3 and sample variance (1/9 + 4/9 + 1/9) / 2 = 1/3, so the
    // bands sit 2 sqrt(1/3) on either side of the mean.
    expect_near_series(bb.upper, {NaN, NaN, 4, 5, 10.0 / 3 + 2 * std::sqrt(1.0 / 3), 6, 9});
    expect_near_series(bb.lower, {NaN, NaN, 0, 1, 10.0 / 3 - 2 * std::sqrt(1.0 / 3), 2, 1});
}

// A one-value window has no sample deviation, so the outer bands are NaN while the middle band
// copies the close.
TEST(CalcBb, PeriodOneHasNoDeviation) {
    const BollingerSeries bb = calc_bb({1, 2, 3}, 1, 2.0);
    expect_near_series(bb.middle, {1, 2, 3}, 0.0);
    expect_all_nan(bb.upper);
    expect_all_nan(bb.lower);
}

// The middle band must equal calc_ma bit for bit, including the NaN windows around position 500.
TEST(CalcBb, MiddleIsTheMovingAverage) {
    Series close = wandering(1000, 65000.0);
    close[500] = NaN;
    const Series ma = calc_ma(close, 20);
    const BollingerSeries bb = calc_bb(close, 20, 2.0);
    ASSERT_EQ(bb.middle.size(), ma.size());
    for (std::size_t i = 0; i < ma.size(); ++i) {
        if (std::isnan(ma[i]))
            EXPECT_TRUE(std::isnan(bb.middle[i])) << i;
        else
            EXPECT_EQ(bb.middle[i], ma[i]) << i;
    }
}

// The strict band comparisons must never see a band a hair off a flat price.
TEST(CalcBb, FlatWindowLiesExactlyOnThePrice) {
    for (double price : {0.1, 1e-8, 65000.5, 3.0, 123456.789}) {
        for (int period : {2, 3, 7, 20, 50, 400}) {
            SCOPED_TRACE("price " + std::to_string(price) + " period " + std::to_string(period));
            // A varied stretch first, so the sums carry history, then a flat stretch longer than the window.
            Series close = wandering(600, price * 3.0);
            // Appends period + 30 flat closes; the checks start at the first window that lies
            // wholly inside them.
            close.insert(close.end(), static_cast<std::size_t>(period) + 30, price);
            const BollingerSeries bb = calc_bb(close, period, 2.0);
            const Series ma = calc_ma(close, period);
            for (std::size_t i = 600 + period - 1; i < close.size(); ++i) {
                ASSERT_EQ(bb.middle[i], price) << i;
                ASSERT_EQ(bb.upper[i], price) << i;
                ASSERT_EQ(bb.lower[i], price) << i;
                ASSERT_EQ(ma[i], price) << i;
            }
        }
    }
}

TEST(CalcBb, LongTablesDoNotDrift) {
    // Prices fall from about 65000 to about 0.001 halfway: running sums without care lose the small
    // prices entirely.
    Series close = wandering(500, 65000.0);
    const Series small = wandering(500, 0.001);
    close.insert(close.end(), small.begin(), small.end());
    const int period = 20;
    const BollingerSeries bb = calc_bb(close, period, 2.0);
    // The reference recomputes each window from scratch in long double. The middle band must match
    // the mean within 1e-12 relative, and the band half-width must match 2 sd within 1e-6 plus a
    // tiny slack scaled by the mean.
    for (std::size_t t = period - 1; t < close.size(); ++t) {
        long double sum = 0;
        for (std::size_t i = t + 1 - period; i <= t; ++i) sum += close[i];
        const long double mean = sum / period;
        long double squares = 0;
        for (std::size_t i = t + 1 - period; i <= t; ++i) squares += (close[i] - mean) * (close[i] - mean);
        const double sd = static_cast<double>(std::sqrt(squares / (period - 1)));
        ASSERT_NEAR(bb.middle[t], static_cast<double>(mean), 1e-12 * static_cast<double>(mean)) << t;
        ASSERT_NEAR(bb.upper[t] - bb.middle[t], 2.0 * sd, 1e-6 * sd + 1e-12 * static_cast<double>(mean)) << t;
    }
}

TEST(CalcMacd, HandCheckedShortSeries) {
    // Fast 2 (smoothing 2/3), slow 3 (1/2), signal 2: after 1, 4 the averages are 3 and 2.5.
    const MacdSeries macd = calc_macd({1, 4}, 2, 3, 2);
    // MACD is fast minus slow, 3 - 2.5 = 0.5, and hist is MACD minus signal, 0.5 - 1/3 = 1/6; the
    // first position of each is 0.
    expect_near_series(macd.macd, {0, 0.5});
    expect_near_series(macd.signal, {0, 1.0 / 3});
    expect_near_series(macd.hist, {0, 1.0 / 6});
}

// Flat input and a single close must give exactly 0 in all three series, not a rounding residue.
TEST(CalcMacd, FlatAndSingleClosesGiveExactlyZero) {
    for (const Series& close : {Series(300, 0.1), Series(300, 65000.5), Series{42.0}}) {
        const MacdSeries macd = calc_macd(close);
        for (const Series* s : {&macd.macd, &macd.signal, &macd.hist}) {
            ASSERT_EQ(s->size(), close.size());
            for (double v : *s) EXPECT_EQ(v, 0.0);
        }
    }
}

TEST(CalcMacd, NotANumberGapKeepsItsTime) {
    // Slow smoothing 1/2: the gap ages the old mean's weight to 1/4, so after 1, gap, 3 the slow average
    // is (1/4 * 1 + 1/2 * 3) / (3/4) = 7/3, not 2. Fast span 1 follows the price.
    const MacdSeries macd = calc_macd({1, NaN, 3}, 1, 3, 1);
    expect_near_series(macd.macd, {0, 0, 3 - 7.0 / 3});
}

TEST(Indicators, SingleCloseGivesNoWindowValues) {
    const Series one = {100.0};
    expect_all_nan(calc_rsi(one));
    expect_all_nan(calc_ma(one));
    const BollingerSeries bb = calc_bb(one);
    expect_all_nan(bb.upper);
    expect_all_nan(bb.middle);
    expect_all_nan(bb.lower);
}

// The NaN close falls inside the last window, so MA and bands are NaN there, while RSI and MACD,
// which carry smoothed state, have moved past it.
TEST(Indicators, GapInTheLastWindowLeavesOnlyTheAveragesDefined) {
    Series close = wandering(300, 100.0);
    close[290] = NaN;
    EXPECT_TRUE(std::isnan(calc_ma(close).back()));
    EXPECT_TRUE(std::isnan(calc_bb(close).upper.back()));
    EXPECT_TRUE(std::isnan(calc_bb(close).lower.back()));
    EXPECT_FALSE(std::isnan(calc_rsi(close).back()));
    const MacdSeries macd = calc_macd(close);
    EXPECT_FALSE(std::isnan(macd.macd.back()));
    EXPECT_FALSE(std::isnan(macd.signal.back()));
    EXPECT_FALSE(std::isnan(macd.hist.back()));
}

TEST(Indicators, PeriodBelowOneIsAClearError) {
    const Series close = wandering(50, 100.0);
    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {"RSI period", [&] { calc_rsi(close, 0); }},
        {"MA period", [&] { calc_ma(close, -3); }},
        {"MACD fast span", [&] { calc_macd(close, 0, 26, 9); }},
        {"MACD slow span", [&] { calc_macd(close, 12, -1, 9); }},
        {"MACD signal span", [&] { calc_macd(close, 12, 26, 0); }},
        {"BB period", [&] { calc_bb(close, INT_MIN, 2.0); }},
    };
    for (const auto& [what, call] : calls) {
        SCOPED_TRACE(what);
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // rfind at 0 is a prefix test: the message must start with the parameter's name
            // followed by must be at least 1.
            EXPECT_EQ(std::string(e.what()).rfind(what + " must be at least 1", 0), 0u) << e.what();
        }
    }
}

// INT_MAX periods must neither overflow nor throw: window results are all NaN, and MACD keeps the
// input length.
TEST(Indicators, HugePeriodsAreHarmless) {
    const Series close = wandering(50, 100.0);
    expect_all_nan(calc_ma(close, INT_MAX));
    expect_all_nan(calc_bb(close, INT_MAX).middle);
    expect_all_nan(calc_rsi(close, INT_MAX));
    EXPECT_EQ(calc_macd(close, INT_MAX, INT_MAX, INT_MAX).macd.size(), close.size());
}

}  // namespace
}  // namespace velquist
